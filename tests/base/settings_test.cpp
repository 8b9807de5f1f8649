#include "base/Settings.h"
#include "support/SydneyTime.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

TEST(Settings, CommandLineTextFormsRoundTrip)
{
    const LocalZone sydney;
    EXPECT_EQ(Settings::parseText("uploadFolder", "DataFiles, EPG")->toStringList(),
        QStringList({ "DataFiles", "EPG" }));
    EXPECT_EQ(
        Settings::formatText("uploadFolder", QStringList({ "DataFiles", "EPG" })), "DataFiles,EPG");
    EXPECT_EQ(Settings::parseText("autoRun", "YES")->toBool(), true);
    EXPECT_EQ(Settings::parseText("autoRun", "no")->toBool(), false);
    EXPECT_FALSE(Settings::parseText("autoRun", "maybe"));
    EXPECT_FALSE(Settings::parseText("keywordPadEnd", "ten"));
    EXPECT_FALSE(Settings::parseText("autoRunTime", "25:00"));
    EXPECT_FALSE(Settings::parseText("no such key", "x"));
    const QVariant t = *Settings::parseText("autoRunTime", "06:05");
    EXPECT_EQ(Settings::formatText("autoRunTime", t), "06:05");
    // The registered default, midnight UTC on 1 January 2001, is 11:00 in Sydney's summer.
    EXPECT_EQ(Settings::formatText(
                  "autoRunTime", QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())),
        "11:00");
}

// The settings file holds the FTP password.
TEST(SettingsFile, IsTheOwnersAloneAndALinkInItsPlaceIsReplaced)
{
    for (const char *before : { "none", "0644", "link" }) {
        TempHome home;
        const QString file = QSettings("Pallaro", "Pallaro").fileName();
        const QString outside = home.path() + "/dotfiles/Pallaro.conf";
        ASSERT_TRUE(writeFile(outside, "[General]\nlocation=Hobart\n"));
        if (QByteArray(before) == "0644") {
            ASSERT_TRUE(writeFile(file, "[General]\nlocation=Hobart\n"));
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        } else if (QByteArray(before) == "link") {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            ASSERT_TRUE(QFile::link(outside, file));
        }
        Settings::setValue("FTP URL", "ftp://me:secret@host/folder/");
        Settings::synchronize();
        struct stat st {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0) << before;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << before;
        EXPECT_FALSE(QFileInfo(file).isSymLink()) << before;
        EXPECT_EQ(Settings::string("FTP URL"), "ftp://me:secret@host/folder/") << before;
        EXPECT_EQ(readFile(outside), "[General]\nlocation=Hobart\n") << before;
        if (QByteArray(before) != "none") {
            EXPECT_EQ(Settings::string("location"), "Hobart") << before;
        }
    }
}

} // namespace
