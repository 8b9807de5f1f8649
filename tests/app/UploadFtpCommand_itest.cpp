#include "device/PyFtpServer.h"
#include "support/TempHome.h"

#include <QDate>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// The whole FTP path as a user runs it: pallaro --headless --upload with "connectionMethod"
// FTP stores every day file of the output folder on a real FTP server under its own name.
TEST(UploadFtpCommand, StoresEveryDayFileOnARealServer)
{
    TempHome home;
    const QString root = home.path() + "/ftproot";
    ASSERT_TRUE(QDir().mkpath(root + "/guide"));
    PyFtpServer server(QStringLiteral(PALLARO_TEST_DATA "/device/ftp_server.py"), root, "pvr",
                       "secret");
    ASSERT_GT(server.port(), 0) << "pyftpdlib did not start";

    const QStringList env = {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.path() + "/.local/share",
                             "XDG_CONFIG_HOME=" + home.path() + "/.config"};
    QString out;
    const QString url = QString("ftp://pvr:secret@127.0.0.1:%1/guide").arg(server.port());
    ASSERT_EQ(runPallaro({"--set", "connectionMethod=FTP"}, env, &out), 0);
    ASSERT_EQ(runPallaro({"--set", "FTP URL=" + url}, env, &out), 0);

    QStringList names;
    for (int day = 0; day < 2; ++day) {
        const QString name = QDate::currentDate().addDays(day).toString("yyyyMMdd") + ".tgd";
        const QByteArray line = "7\t2026-12-06 18:00\t30\tNews\t [News]\tToday.\tG\tN\r\n";
        ASSERT_TRUE(writeFile(home.supportFolder() + "/output/" + name, line.repeated(50 + day)));
        names << name;
    }
    // An older copy on the server is replaced.
    ASSERT_TRUE(writeFile(root + "/guide/" + names[0], "old"));

    QString err;
    const int status = runPallaro({"--headless", "--upload"}, env, &out, &err, 120000);
    EXPECT_EQ(status, 0) << out.toStdString() << err.toStdString();
    for (const QString &name : names) {
        EXPECT_TRUE(out.contains("Uploading: " + name + "...Done\n")) << out.toStdString();
        EXPECT_EQ(readFile(root + "/guide/" + name),
                  readFile(home.supportFolder() + "/output/" + name));
    }
    QStringList onServer = QDir(root + "/guide").entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(onServer, names);
    EXPECT_FALSE(out.contains("secret"));

    // A wrong password fails the run and says so on each file's line.
    ASSERT_EQ(runPallaro({"--set", "FTP URL=" + QString(url).replace("secret", "wrong")}, env,
                         &out),
              0);
    EXPECT_NE(runPallaro({"--headless", "--upload"}, env, &out, &err, 120000), 0);
    EXPECT_TRUE(out.contains("Uploading: " + names[0] + "...Failed\n")) << out.toStdString();
}

} // namespace
