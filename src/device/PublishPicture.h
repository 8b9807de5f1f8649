#pragma once

#include "device/FtpReply.h"

#include <QString>
#include <QUrl>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

// Time limit of every reply read, for the whole reply: whole seconds up to 9999, microseconds
// above that. Raised (never lowered) by PublishPicture's constructor from "PublishTimeout".
extern std::atomic<int> DefaultTimeout;

// Sends one command and reads its whole reply. Answers the reply code or a local status;
// `replyLine`, when given, gets the reply's last line (see FtpReplyReader::lastLine).
int FtpCommand(int sock, const char *command, size_t length, std::string *replyLine = nullptr);

// Why a file did not reach the server, as far as the rest of an upload is concerned.
enum class FtpFailure {
    None,
    Login, // the server refused the user name or the password: retrying could lock the account
    Host, // the host name did not resolve, or the server could not be connected to
    Other, // this file failed; the next one may not
};

// How one exchange ended. `step` is the command (or "connect", "the data connection") that
// ended it, `reply` the server's last line there, or empty when the server did not answer.
struct FtpOutcome {
    int status = 0; // as publishThread answers
    FtpFailure failure = FtpFailure::None;
    QString step;
    QString reply;
    QString server; // "host:port"

    bool sent() const { return failure == FtpFailure::None; }
    // One line saying why, for a person: the server and its words, or the local cause.
    // Never the password.
    QString why() const;
};

// How bytes go into the data connection; tests replace it to take fewer bytes per call.
// Same contract as send(2); an empty function restores the real one.
using FtpDataWriter = std::function<ssize_t(int fd, const char *data, size_t length)>;
void setFtpDataWriter(FtpDataWriter writer);

// Uploads one local file to an FTP server named by a URL: login, change to the URL's
// folder, active-mode STOR under "<name>.tmp", then DELE the old file and rename the new one.
// A new object is made for each file; each publish() is one complete exchange on the
// calling thread. Diagnostics go to the system log; the password never does. A server that
// keeps sending login messages past the reply limit (or 100 pieces) fails the file.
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
    // The same exchange, with how it ended.
    FtpOutcome send(const Request &request);

    // Whether any exchange is in progress (in this process).
    static bool busy();
};
