// The upload on its worker: the window's event loop goes on turning, a second request is
// refused, Stop ends it between files; and the FTP failures against a real server.
#include "app/GuideUpload.h"
#include "app/RunRecords.h"
#include "base/Clock.h"
#include "base/Settings.h"
#include "device/PyFtpServer.h"
#include "device/SoftwareRecorder.h"
#include "device/USBFunctions.h"
#include "support/AppFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace
{

// YYYYMMDD.tgd of today + days.
QString day(int days)
{
    return Clock::today().addDays(days).toString("yyyyMMdd") + ".tgd";
}

// An application with three future day files.
class GuideUploadTest : public AppFixture, public ::testing::Test
{
protected:
    void SetUp() override
    {
        controller.awakeFromNib();
        for (int d = 1; d <= 3; ++d)
            ASSERT_TRUE(writeFile(out() + "/" + day(d), contents(d)));
        rec.calls.clear();
    }
    static QByteArray contents(int d)
    {
        return QByteArray("day ").append(QByteArray::number(d)).append("\r\n").repeated(4000 * d);
    }
    static QStringList files(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
};

// Over USB, to a software recorder that takes its time over every answer.
class SlowRecorder : public GuideUploadTest
{
protected:
    void SetUp() override
    {
        GuideUploadTest::SetUp();
        recorder = std::make_shared<SoftwareRecorder>(disk.path());
        recorder->faults().slowAnswerMs = 60;
        USBFunctions::setTransportFactory([this] { return SoftwareRecorder::transport(recorder); });
    }
    void TearDown() override { USBFunctions::setTransportFactory({}); }
    QString recorderFolder() const { return disk.path() + "/ProgramFiles"; }

    QTemporaryDir disk;
    std::shared_ptr<SoftwareRecorder> recorder;
};

TEST_F(SlowRecorder, TheEventLoopTurnsAndSecondRequestsAreRefused)
{
    int ticks = 0;
    bool refused = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (controller.isUploading() && !refused) {
            refused = true;
            EXPECT_FALSE(controller.uploadEPG());
            EXPECT_FALSE(controller.fetchEPG());
        }
    });
    timer.start();
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(upload());
    const qint64 ms = took.elapsed();
    EXPECT_TRUE(refused);
    // The timer kept its pace while the files went out, not once per file.
    EXPECT_GE(ms, 500);
    EXPECT_GE(ticks, ms / 10 / 3) << ticks << " ticks in " << ms << " ms";
    const QString text = log.text();
    // Each refusal on a line of its own.
    const QStringList lines = text.split('\n');
    EXPECT_TRUE(lines.contains("An upload is running: wait for its end, or stop it."))
        << text.toStdString();
    EXPECT_TRUE(lines.contains("An upload is running: fetch when it has ended."));
    // Neither refusal got in the way of the upload itself.
    EXPECT_TRUE(text.endsWith("Checking number of TGD files on Topfield: Correct!"));
    EXPECT_EQ(text.count("Uploading: "), 3);
    for (int d = 1; d <= 3; ++d)
        EXPECT_EQ(readFile(recorderFolder() + "/" + day(d)), contents(d)) << d;
    EXPECT_EQ(rec.calls,
        QStringList { "writeOutData" } + kUploadButtonsOff + kUploadButtonsOn
            + QStringList { "beep" });
    EXPECT_EQ(RunRecords::read(RunRecords::Job::Upload)->cause, "3 day files sent");
}

TEST_F(SlowRecorder, StopEndsTheUploadBetweenFiles)
{
    // Asked to stop while the first file is on its way: that file is finished, the others
    // are not begun.
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (log.text().startsWith("Uploading: " + day(1) + "...")) {
            controller.stopUpload();
            timer.stop();
        }
    });
    timer.start();
    EXPECT_FALSE(upload());
    EXPECT_EQ(log.text(),
        "Uploading: " + day(1) + "...Done\nUpload stopped: 2 day files were not sent.\n");
    EXPECT_EQ(files(recorderFolder()), QStringList { day(1) });
    EXPECT_EQ(readFile(recorderFolder() + "/" + day(1)), contents(1));
    EXPECT_EQ(recorder->stats().closes, 1);
    const std::optional<RunOutcome> recorded = RunRecords::read(RunRecords::Job::Upload);
    ASSERT_TRUE(recorded);
    EXPECT_FALSE(recorded->ok);
    EXPECT_EQ(recorded->cause, "Upload stopped: 2 day files were not sent.");
    // No beep for an upload the user stopped; the buttons are back.
    EXPECT_EQ(rec.calls, QStringList { "writeOutData" } + kUploadButtonsOff + kUploadButtonsOn);
    // And the next upload runs whole.
    recorder->faults().slowAnswerMs = 0;
    EXPECT_TRUE(upload());
    EXPECT_EQ(files(recorderFolder()), (QStringList { day(1), day(2), day(3) }));
}

// Over FTP to a real server (pyftpdlib), whose account's password is "right".
class FtpFailures : public GuideUploadTest
{
protected:
    void SetUp() override
    {
        GuideUploadTest::SetUp();
        root = home.path() + "/ftproot";
        ASSERT_TRUE(QDir().mkpath(root + "/epg"));
        server = std::make_unique<PyFtpServer>(
            QStringLiteral(PALLARO_TEST_DATA "/device/ftp_server.py"), root, "pvr", "right",
            home.path() + "/logins");
        ASSERT_GT(server->port(), 0) << "pyftpdlib did not start";
        Settings::setValue("connectionMethod", "FTP");
        // Every file's exchange, counted on its way to the real client.
        controller.upload().setFtpPublisher([this](const QString &path, const QUrl &url) {
            ++exchanges;
            return PublishPicture().send({ path, url });
        });
    }
    QString serverAt() const { return "127.0.0.1:" + QString::number(server->port()); }
    // The USER and PASS commands the server received, in order.
    QStringList logins() const
    {
        return QString::fromLatin1(readFile(home.path() + "/logins"))
            .split('\n', Qt::SkipEmptyParts);
    }

    QString root;
    std::unique_ptr<PyFtpServer> server;
    std::atomic<int> exchanges = 0;
};

TEST_F(FtpFailures, EachFailureSaysWhyAndOnlyAFileFailureGoesOn)
{
    // A port nothing listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refusedAt = "127.0.0.1:" + QString::number(closed.serverPort());
    closed.close();

    auto sent = [](int d) { return "Uploading: " + day(d) + "...Done\n"; };
    auto failed = [](int d) { return "Uploading: " + day(d) + "...Failed\n"; };
    const QStringList threeLogins { "USER", "PASS", "USER", "PASS", "USER", "PASS" };
    const QString missing = "The FTP server " + serverAt()
        + " answered CWD with \"550 No such file or directory.\"\n";
    const struct {
        const char *what;
        QString url;
        bool ok;
        QString log;
        int exchanges;
        QStringList logins;
        QStringList stored;
        QString cause;
    } cases[] = {
        { "sent", "ftp://pvr:right@" + serverAt() + "/epg", true, sent(1) + sent(2) + sent(3), 3,
            threeLogins, { day(1), day(2), day(3) }, "3 day files sent" },
        // One login only: the server's refusal ends the upload.
        { "wrong password", "ftp://pvr:wrong@" + serverAt() + "/epg", false,
            failed(1) + "The FTP server " + serverAt()
                + " refused the login: \"530 Authentication failed.\"\n3 day files were not "
                  "sent. Check the user name and password of the FTP URL in Preferences.\n",
            1, { "USER", "PASS" }, {},
            "The FTP server " + serverAt()
                + " refused the login: \"530 Authentication failed.\": 3 day files were not "
                  "sent." },
        // One connection attempt only.
        { "refused port", "ftp://pvr:right@" + refusedAt + "/epg", false,
            failed(1) + "The FTP server " + refusedAt
                + " could not be reached: Connection refused\n3 day files were not sent. Check "
                  "the FTP URL in Preferences, and that the server is running.\n",
            1, {}, {},
            "The FTP server " + refusedAt
                + " could not be reached: Connection refused: 3 day files were not sent." },
        // A file refused: the next file is tried all the same.
        { "missing folder", "ftp://pvr:right@" + serverAt() + "/nowhere", false,
            failed(1) + missing + failed(2) + missing + failed(3) + missing, 3, threeLogins, {},
            "Sending " + day(1) + " failed: " + missing.trimmed() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Settings::setValue("FTP URL", c.url);
        QFile::remove(home.path() + "/logins");
        exchanges = 0;
        for (const QString &f : files(root + "/epg"))
            QFile::remove(root + "/epg/" + f);
        EXPECT_EQ(upload(), c.ok);
        EXPECT_EQ(log.text(), c.log);
        EXPECT_EQ(exchanges, c.exchanges);
        EXPECT_EQ(logins(), c.logins);
        EXPECT_EQ(files(root + "/epg"), c.stored);
        const std::optional<RunOutcome> recorded = RunRecords::read(RunRecords::Job::Upload);
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->ok, c.ok);
        EXPECT_EQ(recorded->cause, c.cause);
        // The password is nowhere to be read.
        EXPECT_FALSE(log.text().contains("right") || log.text().contains("wrong"));
        EXPECT_FALSE(syslog.lines().join('\n').contains("right"));
    }
}

// A host name that does not resolve is looked up once, not once per file.
TEST_F(FtpFailures, AnUnresolvableHostIsTriedOnce)
{
    Settings::setValue("FTP URL", "ftp://pvr:right@nowhere.invalid/epg");
    EXPECT_FALSE(upload());
    EXPECT_EQ(exchanges, 1);
    const QStringList lines = log.text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << log.text().toStdString();
    EXPECT_EQ(lines[0], "Uploading: " + day(1) + "...Failed");
    EXPECT_TRUE(lines[1].startsWith(
        "The FTP server nowhere.invalid:21 could not be reached: its name could not be resolved ("))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2],
        "3 day files were not sent. Check the FTP URL in Preferences, and that the server is "
        "running.");
}

} // namespace
