#include "app/FtpUpload.h"

#include <gtest/gtest.h>

namespace
{

// The preferences show the password apart; putting it back leaves the stored form as it
// was, and a password typed anew is encoded where the URL needs it.
TEST(FtpUrl, PasswordComesApartAndGoesBackWhereItStood)
{
    const struct {
        const char *stored, *url, *password;
    } cases[] = {
        { "ftp://me:secret@nas:21/epg/", "ftp://me@nas:21/epg/", "secret" },
        { "ftp://me:s%40c%3Aret@nas/", "ftp://me@nas/", "s@c:ret" },
        { "ftp://me@nas/epg/", "ftp://me@nas/epg/", "" },
        { "ftp://nas/epg/", "ftp://nas/epg/", "" },
        { "ftp://me:pw@nas/a@b/", "ftp://me@nas/a@b/", "pw" }, // "@" of the path is no user
        { "ftp://a@b:pw@nas/", "ftp://a@b@nas/", "pw" }, // the last "@" ends the user part
        { "ftp://:pw@nas/", "ftp://@nas/", "pw" },
        { "nas:21/epg", "nas:21/epg", "" }, // no URL: nothing apart
        { "", "", "" },
    };
    for (const auto &c : cases) {
        const FtpUpload::UrlParts parts = FtpUpload::splitPassword(c.stored);
        EXPECT_EQ(parts.url, c.url) << c.stored;
        EXPECT_EQ(parts.password, c.password) << c.stored;
        EXPECT_EQ(FtpUpload::joinPassword(parts.url, parts.password), c.stored) << c.stored;
    }
    EXPECT_EQ(FtpUpload::joinPassword("ftp://nas/", "p w/#?"), "ftp://:p%20w%2F%23%3F@nas/");
    EXPECT_EQ(FtpUpload::joinPassword("ftp://me:old@nas/", "new"), "ftp://me:new@nas/");
}

} // namespace
