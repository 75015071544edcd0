#pragma once

#include <QString>

struct CCommandItem;

// User name and password written into a command's URL
// ("http://admin:secret@host/..."), percent-decoded. They are the
// credentials of that line alone.
struct SUrlUserInfo {
    bool bPresent = false;  // the host part held an "@"
    QString strUser;
    QString strPassword;  // empty when no ":" followed the user name
    QString strTyped;     // "user:password" as written, for the URL shown (masked)
};

// Decides whether a script line is an HTTP command ("http://" or "https://"
// ... "httpapi") and cuts it into host, port and request target. Returns 0
// and assigns the three outputs when it is, -1 (outputs untouched) when it is
// not. The line ends at its first "#" (a fragment is never sent), and blanks
// at its end are dropped. A user name and password before an "@" in the host
// part are no part of the host: pUserInfo, when given, gets them. pHttps,
// when given, is set with the outputs: true when the line is an https
// command.
int SplitCommandUrl(QString strLine, QString& strHost, QString& strPort, QString& strUri, bool* pHttps = nullptr,
                    SUrlUserInfo* pUserInfo = nullptr);

// The port a port text names: 1 to 65535, written in digits only (leading
// zeros allowed); 0 for anything else (empty, a sign, blanks, other
// characters, 0, a larger number).
int PortNumber(const QString& strPort);

// The reason a port text is refused, for the log and the reports.
QString BadPortReason();

// Every password written into a URL in the text ("scheme://user:PASSWORD@")
// replaced by "***"; everything else as it was. All output that shows a
// command's URL or a script line goes through it.
QString MaskUrlPasswords(const QString& strText);

// The user name and password as written, the password shown as "***"
// ("admin:***"; "admin" when none was written).
QString MaskedUserInfo(const SUrlUserInfo& userInfo);

// An HTTP command's URL as the log and the reports show it:
// "scheme://[user:***@]host:port/target".
QString ShownCommandUrl(const CCommandItem& item);
