// Uploads one 50 MB file to a local pyftpdlib server, alternately with Pallaro's FTP client
// and with curl in active mode (`curl -T FILE -P -`), and prints both throughputs.
// Usage: bench_ftp_upload [rounds] [megabytes]

#include "../tests/device/PyFtpServer.h"
#include "base/SystemLog.h"
#include "device/PublishPicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{

const QString kScript = QString::fromStdString((
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/data/device/ftp_server.py")
                                                   .string());

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const qint64 megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;

    QTemporaryDir dir;
    // Keep the user's settings store out of it; the client reads "PublishTimeout".
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/config");
    // The client's log lines mark its phases: "PUTting" comes right before STOR and
    // "uploadresult" right after the rename, so the data phase can be told apart from the
    // login and its fixed 0.8 s drain of stray login replies.
    QElapsedTimer clock;
    clock.start();
    qint64 putAt = 0, resultAt = 0;
    setSystemLogSink([&](const QString &line) {
        if (line == QLatin1String("PUTting"))
            putAt = clock.nsecsElapsed();
        else if (line.startsWith(QLatin1String("uploadresult")))
            resultAt = clock.nsecsElapsed();
    });

    const QString root = dir.path() + "/root";
    QDir().mkpath(root + "/epg");
    const QString file = dir.path() + "/20261205.tgd";
    {
        QByteArray block(1024 * 1024, '\0');
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 2654435761u) >> 13);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (qint64 i = 0; i < megabytes; ++i)
            f.write(block);
    }
    const qint64 size = QFileInfo(file).size();

    PyFtpServer server(kScript, root, "pvr", "secret");
    if (server.port() == 0) {
        std::fprintf(stderr, "pyftpdlib did not start (%s)\n", qPrintable(kScript));
        return 1;
    }
    const QString folder = QStringLiteral("ftp://pvr:secret@127.0.0.1:%1/epg/").arg(server.port());
    const QString stored = root + "/epg/20261205.tgd";

    struct Timing {
        double whole = -1; // connect to close, seconds
        double data = -1; // STOR to the end of the transfer (ours: to the end of the rename)
    };
    const auto ours = [&]() -> Timing {
        QFile::remove(stored);
        const qint64 start = clock.nsecsElapsed();
        PublishPicture publisher;
        const bool ok = publisher.publish(file, QUrl(folder + "20261205.tgd"));
        const qint64 end = clock.nsecsElapsed();
        if (!ok || QFileInfo(stored).size() != size)
            return {};
        return { (end - start) / 1e9, (resultAt - putAt) / 1e9 };
    };
    const auto curl = [&]() -> Timing {
        QFile::remove(stored);
        QProcess p;
        const qint64 start = clock.nsecsElapsed();
        p.start("curl",
            { "-s", "-S", "-T", file, "-P", "-", "-w", "%{time_pretransfer} %{time_total}",
                folder });
        p.waitForFinished(120000);
        const qint64 end = clock.nsecsElapsed();
        const QList<QByteArray> w = p.readAllStandardOutput().split(' ');
        if (p.exitCode() != 0 || QFileInfo(stored).size() != size || w.size() != 2)
            return {};
        return { (end - start) / 1e9, w[1].toDouble() - w[0].toDouble() };
    };

    std::vector<double> oursWhole, curlWhole, oursData, curlData;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which goes first so neither always meets a warm or cold server.
        Timing o, c;
        if (r % 2) {
            c = curl();
            o = ours();
        } else {
            o = ours();
            c = curl();
        }
        if (o.whole < 0 || c.whole < 0) {
            std::fprintf(stderr, "round %d: an upload failed\n", r + 1);
            return 1;
        }
        oursWhole.push_back(o.whole);
        curlWhole.push_back(c.whole);
        oursData.push_back(o.data);
        curlData.push_back(c.data);
        std::printf("round %d: pallaro %.3f s (data %.3f s)  curl %.3f s (data %.3f s)\n", r + 1,
            o.whole, o.data, c.whole, c.data);
    }
    const double mb = size / 1e6;
    const auto report = [&](const char *what, double ours, double curl) {
        std::printf("%s: pallaro %.1f MB/s, curl -P - %.1f MB/s, ratio %.2f\n", what, mb / ours,
            mb / curl, curl / ours);
    };
    std::printf("file %.1f MB, %d rounds, medians\n", mb, rounds);
    report("whole upload (connect to close)", median(oursWhole), median(curlWhole));
    report("data phase (STOR to transfer end)", median(oursData), median(curlData));
    return 0;
}
