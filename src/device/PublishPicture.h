#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <cstddef>
#include <functional>
#include <sys/types.h>

// Results of the FTP functions share one integer space: 0 is success, 100 to 599 a server
// reply code, anything else a local status (an errno value or one of these).
namespace FtpStatus
{
constexpr int Ok = 0;
constexpr int InvalidArgument = 22; // EINVAL
constexpr int TimedOut = 60; // time limit passed; fixed, whatever the host's ETIMEDOUT
constexpr int OutOfMemory = 12; // ENOMEM
constexpr int NothingTaken = 55; // the data connection took no bytes
constexpr int NoReplyText = 9998; // a read produced no text
constexpr int ConnectionClosed = 9999; // readable but empty: the server closed the connection
} // namespace FtpStatus

// Time limit of every reply read: whole seconds up to 9999, microseconds above that.
// Raised (never lowered) by PublishPicture's constructor from "PublishTimeout".
extern std::atomic<int> DefaultTimeout;

// Reads one chunk of reply text from `sock`, waiting at most `timeout` (see DefaultTimeout).
// On 0 the text (zero-terminated, caller frees with free()) and its length are handed out.
int FtpGetServerResponseWithTimeout(int sock, int timeout, char **text, size_t *length);

// Parses one reply chunk. A chunk beginning with a space, or with no code while a reply is
// under way (previousCode not 0), continues the previous reply. `moreToCome` tells whether
// the closing "NNN " line of a multi-line reply is still missing.
int FtpGetServerResponseCode(const char *text, size_t length, int previousCode, bool *moreToCome);

// Sends one command and reads its whole reply. Answers the reply code or a local status.
int FtpCommand(int sock, const char *command, size_t length);

// How bytes go into the data connection; tests replace it to take fewer bytes per call.
// Same contract as send(2); an empty function restores the real one.
using FtpDataWriter = std::function<ssize_t(int fd, const char *data, size_t length)>;
void setFtpDataWriter(FtpDataWriter writer);

// Uploads one local file to an FTP server named by a URL: login, change to the URL's
// folder, active-mode STOR under "<name>.tmp", then DELE the old file and rename the new one.
// A new object is made for each file; each publish() is one complete exchange on the
// calling thread. Diagnostics go to the system log; the password never does.
class PublishPicture
{
public:
    // Creates the module lock on first use; a "PublishTimeout" setting above 10 (bounded to
    // 9999 seconds) becomes DefaultTimeout.
    PublishPicture();

    struct Request {
        QString picture; // local file path
        QUrl url; // ftp://user:password@host[:port]/folder/name
    };

    // Answers true only when the file is stored under its final name on the server.
    bool publish(const QString &localPath, const QUrl &url);

    // The whole exchange. Answers 0 when stored, else the reply code or status that ended it.
    int publishThread(const Request &request);

    // Whether any exchange is in progress (in this process).
    static bool busy();
};
