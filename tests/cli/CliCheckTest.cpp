#include "VelkorVersion.h"
#include "cli/CliCheck.h"
#include "cli/CliCommand.h"
#include "cli/CliDocs.h"
#include "cli/CliExitCodes.h"
#include "cli/CliOptions.h"
#include "script/CCommandItem.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct CliResult {
    int nExit = -1;
    QString strOut;
    QString strErr;
};

CliResult RunCli(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(VELKOR_CLI_PATH), args);
    CliResult result;
    if (!process.waitForFinished(30000))
        return result;
    result.nExit = process.exitCode();
    result.strOut = QString::fromUtf8(process.readAllStandardOutput());
    result.strErr = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString WithoutStamps(QString strText)
{
    static const QRegularExpression stamp(QStringLiteral("(?m)^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] "));
    return strText.replace(stamp, QStringLiteral("[T] "));
}

TEST(CliCheck, WorkedExamplePrintsItsRecordsAndServers)
{
    const CliResult r = RunCli({QStringLiteral("check"), QStringLiteral(VELKOR_SOURCE_DIR "/tests/fixtures/worked_example.cmf")});
    EXPECT_EQ(r.nExit, kExitOk) << r.strErr.toStdString();
    EXPECT_EQ(WithoutStamps(r.strOut),
              QStringLiteral("[T] Read command\n"
                             "[T] Collect connect info\n"
                             "record 1 http host=\"192.168.10.100\" port=\"80\" "
                             "uri=\"/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0\"\n"
                             "record 2 sleep 500\n"
                             "record 3 noop\n"
                             "record 4 while\n"
                             "record 5 noop\n"
                             "record 6 http host=\"192.168.10.100\" port=\"8080\" "
                             "uri=\"/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0\"\n"
                             "record 7 end\n"
                             "record 8 noop\n"
                             "record 9 checkalive host=\"192.168.10.100\" port=\"80\"\n"
                             "server 1 host=\"192.168.10.100\" port=\"80\"\n"
                             "server 2 host=\"192.168.10.100\" port=\"8080\"\n"
                             "while-repeat-count 3\n"
                             "result ok\n"));
}

TEST(CliCheck, ExampleScriptParses)
{
    const CliResult r = RunCli({QStringLiteral("check"), QStringLiteral(VELKOR_SOURCE_DIR "/examples/demo.cmf")});
    EXPECT_EQ(r.nExit, kExitOk) << r.strOut.toStdString();
    for (const char* kind : {"http", "sleep", "while", "end", "checkalive"})
        EXPECT_TRUE(r.strOut.contains(QRegularExpression(
                        QStringLiteral("^record \\d+ %1\\b").arg(QLatin1String(kind)),
                        QRegularExpression::MultilineOption)))
            << "the example uses " << kind;
}

// Every check is listed under its step, every requirement after the records.
TEST(CliCheck, ChecksAreListedUnderTheirRequest)
{
    const CliResult r =
        RunCli({QStringLiteral("check"), QStringLiteral(VELKOR_SOURCE_DIR "/examples/reboot-check.cmf")});
    EXPECT_EQ(r.nExit, kExitOk) << r.strOut.toStdString();
    EXPECT_EQ(WithoutStamps(r.strOut),
              QStringLiteral("[T] Read command\n"
                             "[T] Collect connect info\n"
                             "record 1 http host=\"127.0.0.1\" port=\"8080\" uri=\"/httpapi/SendReboot?action=reboot\"\n"
                             "  expect line=2 \"status 200\"\n"
                             "  expect line=3 \"body contains \\\"OK rebooting\\\"\"\n"
                             "record 2 checkalive host=\"127.0.0.1\" port=\"8080\"\n"
                             "  expect line=5 \"downtime < 60s\"\n"
                             "record 3 http host=\"127.0.0.1\" port=\"8080\" "
                             "uri=\"/httpapi/SendPTZ?action=sendptz&PTZ_GETPOSITION=0\"\n"
                             "  expect line=7 \"field pan == 0\"\n"
                             "  expect line=8 \"field zoom == 1\"\n"
                             "server 1 host=\"127.0.0.1\" port=\"8080\"\n"
                             "while-repeat-count -1\n"
                             "result ok\n"));
    const CliResult ptz = RunCli({QStringLiteral("check"), QStringLiteral(VELKOR_SOURCE_DIR "/examples/ptz-check.cmf")});
    EXPECT_EQ(ptz.nExit, kExitOk) << ptz.strOut.toStdString();
    EXPECT_TRUE(ptz.strOut.contains(QStringLiteral("  capture line=11 \"pan = field pan\"\n")));
    EXPECT_TRUE(ptz.strOut.contains(QStringLiteral("require line=16 \"p99 < 250\"\n")));
}

TEST(CliCheck, ScriptErrorGivesItsExitCodeAndTheParserLines)
{
    QTemporaryDir dir;
    const QString strPath = dir.path() + QStringLiteral("/bad.cmf");
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("While(-1)\r\nEnd\r\n");
    file.close();
    const CliResult r = RunCli({QStringLiteral("check"), strPath});
    EXPECT_EQ(r.nExit, kExitScriptError);
    EXPECT_TRUE(WithoutStamps(r.strOut).contains(
        QStringLiteral("[T] <Syntax error> Operation While's repeat count must be larger than -1\n")));
    EXPECT_TRUE(r.strOut.endsWith(QStringLiteral("result error\n")));
}

TEST(CliCheck, HttpsRecordsAndServersNameTheirScheme)
{
    QTemporaryDir dir;
    const QString strPath = dir.path() + QStringLiteral("/tls.cmf");
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("https://cam/httpapi/a\nhttp://cam:443/httpapi/b\nhttps://cam:443/httpapi/c\n");
    file.close();
    const CliResult r = RunCli({QStringLiteral("check"), strPath});
    EXPECT_EQ(r.nExit, kExitOk) << r.strErr.toStdString();
    EXPECT_EQ(WithoutStamps(r.strOut),
              QStringLiteral("[T] Read command\n"
                             "[T] Collect connect info\n"
                             "record 1 https host=\"cam\" port=\"443\" uri=\"/httpapi/a\"\n"
                             "record 2 http host=\"cam\" port=\"443\" uri=\"/httpapi/b\"\n"
                             "record 3 https host=\"cam\" port=\"443\" uri=\"/httpapi/c\"\n"
                             "server 1 https host=\"cam\" port=\"443\"\n"
                             "server 2 host=\"cam\" port=\"443\"\n"
                             "while-repeat-count -1\n"
                             "result ok\n"));
}

TEST(CliCheck, PasswordsInUrlsAreMaskedAndBadPortsNamed)
{
    QTemporaryDir dir;
    const QString strPath = dir.path() + QStringLiteral("/url.cmf");
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("http://admin:{{pw}}@127.0.0.1:8080/httpapi/a #note\nhttp://127.0.0.1:0/httpapi/b\n");
    file.close();
    const QStringList args{QStringLiteral("check"), strPath, QStringLiteral("--variable"), QStringLiteral("pw=s3cret")};
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.nExit, kExitOk) << r.strErr.toStdString();
    EXPECT_EQ(WithoutStamps(r.strOut),
              QStringLiteral("line 1 \"http://admin:***@127.0.0.1:8080/httpapi/a #note\"\n"
                             "line 2 \"http://127.0.0.1:0/httpapi/b\"\n"
                             "[T] Read command\n"
                             "[T] Collect connect info\n"
                             "[T] <Syntax error> Port must be a number from 1 to 65535 in line 2: "
                             "http://127.0.0.1:0/httpapi/b\n"
                             "record 1 http host=\"127.0.0.1\" port=\"8080\" uri=\"/httpapi/a\" userinfo=\"admin:***\"\n"
                             "record 2 http host=\"127.0.0.1\" port=\"0\" uri=\"/httpapi/b\"\n"
                             "server 1 host=\"127.0.0.1\" port=\"8080\"\n"
                             "server 2 host=\"127.0.0.1\" port=\"0\"\n"
                             "while-repeat-count -1\n"
                             "result ok\n"));
    EXPECT_EQ(RunCli(args + QStringList{QStringLiteral("--strict")}).nExit, kExitScriptError);
}

TEST(CliCheck, UnreadableFileAndUsageErrors)
{
    CliResult r = RunCli({QStringLiteral("check"), QStringLiteral("/nonexistent-velkor/x.cmf")});
    EXPECT_EQ(r.nExit, kExitFileError);
    EXPECT_TRUE(r.strErr.contains(QStringLiteral("/nonexistent-velkor/x.cmf")));
    EXPECT_TRUE(r.strOut.isEmpty());

    r = RunCli({});
    EXPECT_EQ(r.nExit, kExitUsage);
    EXPECT_FALSE(r.strErr.isEmpty());
    r = RunCli({QStringLiteral("check")});
    EXPECT_EQ(r.nExit, kExitUsage);
    r = RunCli({QStringLiteral("frobnicate"), QStringLiteral("x")});
    EXPECT_EQ(r.nExit, kExitUsage);
    r = RunCli({QStringLiteral("--no-such-option")});
    EXPECT_EQ(r.nExit, kExitUsage);
}

TEST(CliCheck, HelpAndVersion)
{
    CliResult r = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(r.nExit, kExitOk);
    EXPECT_TRUE(r.strOut.contains(QStringLiteral("check FILE")));
    // A usage longer than its column does not run into its description.
    EXPECT_TRUE(r.strOut.contains(QStringLiteral("\n  compare BASE NEW\n               Compare the JSON report NEW")))
        << r.strOut.toStdString();
    r = RunCli({QStringLiteral("--help-all")});
    EXPECT_EQ(r.nExit, kExitOk) << "the man page promises help here too";
    EXPECT_TRUE(r.strOut.contains(QStringLiteral("--fail-on-status")));
    r = RunCli({QStringLiteral("--version")});
    EXPECT_EQ(r.nExit, kExitOk);
    EXPECT_EQ(r.strOut, QStringLiteral("velkor-cli " VELKOR_VERSION "\n"));
}

TEST(CliFormat, FieldsAreQuotedAndEscaped)
{
    EXPECT_EQ(QuoteField(QStringLiteral("a \"b\" \\c\td")), QStringLiteral("\"a \\\"b\\\" \\\\c\\td\""));
    CCommandItem item;
    item.m_checkAlive.m_bCheckAlive = 1;
    item.m_checkAlive.m_strIP = QStringLiteral(" 10.0.0.1 ");
    item.m_checkAlive.m_strPort = QStringLiteral(" 80 ");
    EXPECT_EQ(DescribeCommand(item), QStringLiteral("checkalive host=\" 10.0.0.1 \" port=\" 80 \""));
}

// --help, the man page and the bash completion are made from one table; these
// pin what they say.
TEST(CliOptionTable, HelpTextsNameTheirCommands)
{
    EXPECT_EQ(CliOptionHelp(CliOption(ECliOption::Id)), QStringLiteral("User name for the devices (run)."));
    EXPECT_EQ(CliOptionHelp(CliOption(ECliOption::Strict)),
              QStringLiteral("Any syntax error line of the parse fails the script with exit 2 (check, run)."));
    EXPECT_EQ(CliOptionHelp(CliOption(ECliOption::CaFile)),
              QStringLiteral("Trust the certificates in this file (run, https)."));
    EXPECT_EQ(CliOptionHelp(CliOption(ECliOption::Password)),
              QStringLiteral("Password for the devices (run); else --password-file, else the environment variable "
                             "VELKOR_PASSWORD, else 4719."));
    EXPECT_EQ(CliOption(ECliOption::Id).strDefault, QStringLiteral("admin"));
    EXPECT_EQ(CliOption(ECliOption::Threshold).strDefault, QStringLiteral("300"));

    QStringList commands;
    for (const CliCommand* pCommand : CliCommands())
        commands << pCommand->Usage();
    EXPECT_EQ(commands, (QStringList{QStringLiteral("check FILE"), QStringLiteral("run FILE"), QStringLiteral("merge OUT IN"),
                                    QStringLiteral("compare BASE NEW")}));
    EXPECT_EQ(CliOptionHelp(CliOption(ECliOption::Html)),
              QStringLiteral("Write the run's HTML report to this file (run, merge, compare); '-' as for --json."));
    EXPECT_EQ(CliOption(ECliOption::Confidence).strDefault, QStringLiteral("95%"));
}

TEST(CliOptionTable, ExitCodesParagraphBeginsEachLineWithACode)
{
    EXPECT_EQ(CliExitCodesHelp(),
              QStringLiteral("Exit codes: 0 ok (every request got a response), 1 usage error, 2 script error,\n"
                             "3 a request failed or timed out, 4 file not readable or a report not written,\n"
                             "5 a slow response (--fail-on-slow), 6 an HTTP status of 400 or above\n"
                             "(--fail-on-status), 7 a check or a requirement failed, 8 merge: not one complete\n"
                             "set of shards, 9 compare: a real regression beyond --fail-on-regression,\n"
                             "129 ended by SIGHUP, 130 aborted, 143 ended by SIGTERM.\n"
                             "When several apply: a signal's code, then 2 before 4 before 3 before 5 before 6 before 7."));
}

TEST(CliOptionTable, ManEntriesAndCompletionParts)
{
    QString strMan;
    ASSERT_TRUE(CliDocPart(QStringLiteral("man-options"), &strMan));
    EXPECT_TRUE(strMan.startsWith(QStringLiteral(".TP\n.BI \\-\\-id \" ID\"\nUser name for the devices\n"
                                                 ".RB ( run ;\ndefault\n.BR admin ).\n.TP\n")))
        << strMan.toStdString();
    EXPECT_TRUE(strMan.contains(QStringLiteral(".TP\n.B \\-\\-strict\n")));
    EXPECT_TRUE(strMan.contains(QStringLiteral(".RB ( check \", \" run ;\nexit status 2).\n")));
    EXPECT_TRUE(strMan.contains(QStringLiteral(".RB ( run ;\ndefault\n.BR 300 ;\nanything else is a usage error).\n")));
    EXPECT_EQ(strMan.count(QStringLiteral(".TP\n")), 29);  // the table's options, not Qt's own
    QString strQt;
    ASSERT_TRUE(CliDocPart(QStringLiteral("man-qt-options"), &strQt));
    EXPECT_TRUE(strQt.startsWith(QStringLiteral(".TP\n.BR \\-h \", \" \\-\\-help\n")));
    EXPECT_EQ(strQt.count(QStringLiteral(".TP\n")), 3);

    QString strExit;
    ASSERT_TRUE(CliDocPart(QStringLiteral("man-exit-status"), &strExit));
    EXPECT_EQ(strExit.count(QStringLiteral(".TP\n.B ")), 13);
    EXPECT_TRUE(strExit.contains(QStringLiteral(".TP\n.B 143\n.BR run :\nended by SIGTERM.\n")));

    QString strShell;
    ASSERT_TRUE(CliDocPart(QStringLiteral("bash-value-options"), &strShell));
    EXPECT_EQ(strShell, QStringLiteral("            --id | --password | --password-file | --threshold | --log-dir | "
                                       "--cacert | --json | --jsonl | --junit | --html | --require | --fail-on-regression | "
                                       "--confidence | --max-duration | "
                                       "--max-passes | --variable | --variables-file | --devices | --jobs | --ramp-up | --shard) ((i++)) ;;\n"));
    ASSERT_TRUE(CliDocPart(QStringLiteral("bash-value-cases"), &strShell));
    EXPECT_TRUE(strShell.contains(QStringLiteral("        --cacert)\n            _filedir '@(pem|crt|cer)'\n")));
    EXPECT_TRUE(strShell.contains(QStringLiteral("        --log-dir)\n            _filedir -d\n")));
    EXPECT_TRUE(strShell.contains(QStringLiteral(
        "        --id | --password | --threshold | --require | --fail-on-regression | --confidence | --max-duration | "
        "--max-passes | --variable | --jobs | --ramp-up | --shard)\n"
        "            return\n")));
    ASSERT_TRUE(CliDocPart(QStringLiteral("bash-command-options"), &strShell));
    EXPECT_TRUE(strShell.startsWith(QStringLiteral(
        "            check)\n                COMPREPLY=($(compgen -W '--strict --variable --variables-file --help --help-all\n"
        "                --version' -- \"$cur\"))\n")))
        << strShell.toStdString();
    EXPECT_FALSE(CliDocPart(QStringLiteral("man-synopsis"), &strShell));
}

}  // namespace
