#include "script/SplitCommandUrl.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* line;
    const char* host;
    const char* port;
    const char* uri;
};

const char* const kFirst = "http://192.168.10.100/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0";

class SplitCommandUrlCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandUrlCases, SplitsIntoHostPortAndTarget)
{
    const SplitCase& c = GetParam();
    QString strHost = QStringLiteral("old");
    QString strPort = QStringLiteral("old");
    QString strUri = QStringLiteral("old");
    ASSERT_EQ(SplitCommandUrl(QString::fromUtf8(c.line), strHost, strPort, strUri), 0);
    EXPECT_EQ(strHost, QString::fromUtf8(c.host));
    EXPECT_EQ(strPort, QString::fromUtf8(c.port));
    EXPECT_EQ(strUri, QString::fromUtf8(c.uri));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandUrlCases,
    ::testing::Values(
        SplitCase{kFirst, "192.168.10.100", "80", "/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0"},
        SplitCase{"http://192.168.10.100:8080/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0", "192.168.10.100",
                  "8080", "/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0"},
        SplitCase{"http://192.168.10.100/cgi/httpapi/SendPTZ", "192.168.10.100", "80", "/httpapi/SendPTZ"},
        SplitCase{"http://192.168.10.100:/httpapi/SendPTZ", "192.168.10.100", "", "/httpapi/SendPTZ"},
        SplitCase{"http://192.168.10.100httpapi", "", "80", "0httpapi"},
        SplitCase{" http://192.168.10.100/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0", "", "80",
                  "/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0"},
        // Blanks at the line's end would go inside the request line; a
        // fragment is never sent.
        SplitCase{"http://192.168.10.100/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0  \t ", "192.168.10.100",
                  "80", "/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0"},
        SplitCase{"http://cam/httpapi/SendPTZ?action=sendptz&PTZ_MOVE=left#frag ment", "cam", "80",
                  "/httpapi/SendPTZ?action=sendptz&PTZ_MOVE=left"},
        SplitCase{"http://cam/httpapi/Send PTZ?a=b c  # note", "cam", "80", "/httpapi/Send PTZ?a=b c"},
        // Credentials before an "@" are no part of the host or the port.
        SplitCase{"http://admin:secret@127.0.0.1:8080/httpapi/a", "127.0.0.1", "8080", "/httpapi/a"},
        SplitCase{"https://admin:p@ss:w@cam/httpapi/a?x=u@v", "cam", "443", "/httpapi/a?x=u@v"},
        SplitCase{"httpapi http://host/x", " http", "", "httpapi http://host/x"},
        SplitCase{"http://cam.local:81:82/httpapi/a", "cam.local", "81:82", "/httpapi/a"}));

TEST(SplitCommandUrl, CredentialsInTheUrlAreTheLinesOwnPercentDecoded)
{
    const struct {
        const char* line;
        bool present;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://admin:secret@127.0.0.1:8080/httpapi/a", true, "admin", "secret"},
        {"http://admin:p@ss:w@cam/httpapi/a?x=u@v", true, "admin", "p@ss:w"},  // the last "@" ends them
        {"http://us%65r:p%40ss%2Fw%C3%B6rd@cam/httpapi/a", true, "user", "p@ss/w\xc3\xb6rd"},
        {"http://admin@cam/httpapi/a", true, "admin", ""},
        {"http://cam:80/httpapi/a?mail=a@b", false, "", ""},
    };
    for (const auto& c : cases) {
        QString strHost, strPort, strUri;
        SUrlUserInfo info;
        ASSERT_EQ(SplitCommandUrl(QString::fromUtf8(c.line), strHost, strPort, strUri, nullptr, &info), 0) << c.line;
        EXPECT_EQ(info.bPresent, c.present) << c.line;
        EXPECT_EQ(info.strUser, QString::fromUtf8(c.user)) << c.line;
        EXPECT_EQ(info.strPassword, QString::fromUtf8(c.password)) << c.line;
    }
}

TEST(SplitCommandUrl, PortsAreOneTo65535InDigits)
{
    const struct {
        const char* port;
        int number;
    } cases[] = {{"80", 80},   {"1", 1},     {"65535", 65535}, {"08080", 8080}, {"0", 0},        {"65536", 0},
                 {"106203", 0}, {"-24869", 0}, {"8080abc", 0},   {"+80", 0},      {" 80", 0},       {"", 0},
                 {"99999999999999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PortNumber(QString::fromUtf8(c.port)), c.number) << c.port;
}

TEST(SplitCommandUrl, PasswordsInUrlsAreMasked)
{
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"http://admin:secret@cam:8080/httpapi/a", "http://admin:***@cam:8080/httpapi/a"},
        {"x https://a@b:p@ss@cam/httpapi/y?m=u@v http://u:p@h/", "x https://a@b:***@cam/httpapi/y?m=u@v http://u:***@h/"},
        {"http://admin@cam/httpapi/a", "http://admin@cam/httpapi/a"},
        {"http://cam:80/httpapi/a?mail=a@b", "http://cam:80/httpapi/a?mail=a@b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskUrlPasswords(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}

TEST(SplitCommandUrl, RejectsLinesThatAreNoHttpCommand)
{
    const char* const lines[] = {
        "HTTPS://192.168.10.100/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0",
        "https://192.168.10.100/SendPTZ",
        "HTTP://192.168.10.100/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0",
        "http://192.168.10.100/HttpApi/SendPTZ",
        "http://192.168.10.100/SendPTZ",
        "",
        "Sleep(100)",
    };
    for (const char* line : lines) {
        QString strHost = QStringLiteral("h");
        QString strPort = QStringLiteral("p");
        QString strUri = QStringLiteral("u");
        EXPECT_EQ(SplitCommandUrl(QString::fromUtf8(line), strHost, strPort, strUri), -1) << line;
        EXPECT_EQ(strHost, QStringLiteral("h")) << "outputs stay as they were";
        EXPECT_EQ(strPort, QStringLiteral("p"));
        EXPECT_EQ(strUri, QStringLiteral("u"));
    }
}

struct SchemeCase {
    const char* line;
    bool https;
    const char* host;
    const char* port;
    const char* uri;
};

TEST(SplitCommandUrl, HttpsLinesSplitAsHttpLinesDoWithPort443)
{
    const SchemeCase cases[] = {
        {"https://192.168.10.100/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0", true, "192.168.10.100", "443",
         "/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0"},
        {"https://cam.local:8443/cgi/httpapi/SendPTZ", true, "cam.local", "8443", "/httpapi/SendPTZ"},
        {"https://192.168.10.100:/httpapi/SendPTZ", true, "192.168.10.100", "", "/httpapi/SendPTZ"},
        // Eight characters are dropped whatever they are, as seven are for http.
        {" https://192.168.10.100/httpapi/x", true, "", "443", "/httpapi/x"},
        // The scheme written first decides.
        {"https://a/httpapi/x?next=http://b/", true, "a", "443", "/httpapi/x?next=http://b/"},
        {"http://a/httpapi/x?next=https://b/", false, "a", "80", "/httpapi/x?next=https://b/"},
        {kFirst, false, "192.168.10.100", "80", "/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0"},
    };
    for (const SchemeCase& c : cases) {
        QString strHost;
        QString strPort;
        QString strUri;
        bool bHttps = !c.https;
        ASSERT_EQ(SplitCommandUrl(QString::fromUtf8(c.line), strHost, strPort, strUri, &bHttps), 0) << c.line;
        EXPECT_EQ(bHttps, c.https) << c.line;
        EXPECT_EQ(strHost, QString::fromUtf8(c.host)) << c.line;
        EXPECT_EQ(strPort, QString::fromUtf8(c.port)) << c.line;
        EXPECT_EQ(strUri, QString::fromUtf8(c.uri)) << c.line;
    }
}

}  // namespace
