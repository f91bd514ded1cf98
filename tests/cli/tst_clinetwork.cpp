// ktraveld-cli over a serial device server on the network: ser2net in front
// of the simulated unit's line, as RFC 2217 (the rate set over the network)
// or raw TCP (the server's rate). The same operations put the same bytes on
// the unit's line as a local port does; a line that cannot work fails at
// once or within its bound, and says why.

#include "CliRig.h"
#include "DeviceServer.h"
#include "SilentServer.h"
#include "Wire.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace ktv::test;
using namespace ktv::test::wire;

using Lines = QList<QByteArray>;
using Kind = DeviceServer::Kind;

namespace {

QString writeSheet(const CliRig &rig)
{
    const QString path = rig.dir.filePath(QStringLiteral("sheet.json"));
    QFile file(path);
    const QByteArray bytes = ktra20Sheet("4000");
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

} // namespace

class TestCliNetwork : public QObject
{
    Q_OBJECT
  private slots:
    void sameLinesAsALocalPort_data();
    void sameLinesAsALocalPort();
    void failsQuicklyAndSaysWhy_data();
    void failsQuicklyAndSaysWhy();
    void serverGoneMidCheck();
    void doctorNamesEachStep_data();
    void doctorNamesEachStep();
};

void TestCliNetwork::sameLinesAsALocalPort_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QStringList>("args"); // SHEET stands for the sheet's path
    QTest::addColumn<QString>("out");
    QTest::addColumn<Lines>("heard"); // none: as the same command over the local port

    // The server starts its port at 9600; the scan sets each rate in turn.
    QTest::newRow("scan over RFC 2217 finds 28800")
        << Kind::Rfc2217 << 28800 << QStringList{"scan"} << "baud      28800\n"
        << Lines{};
    // The raw server's rate is the only one: the unit is asked once.
    QTest::newRow("scan over raw TCP tries once")
        << Kind::Raw << 28800 << QStringList{"scan"} << "baud      the server's\n"
        << Exchange + Ktra20Readback;
    QTest::newRow("check --load, fixed pace")
        << Kind::Rfc2217 << 9600 << QStringList{"check", "SHEET", "--load", "--baud", "9600"}
        << "PASS: 14 of 14 values match.\n"
        << Lines{};
    QTest::newRow("check --load, reply pace")
        << Kind::Rfc2217 << 9600
        << QStringList{"check", "SHEET", "--load", "--baud", "9600", "--pace", "reply"}
        << "PASS: 14 of 14 values match.\n"
        << Lines{};
}

void TestCliNetwork::sameLinesAsALocalPort()
{
    QFETCH(Kind, kind);
    QFETCH(int, baud);
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(Lines, heard);
    CliRig rig(QStringLiteral("KTRA20"), baud);
    QVERIFY(rig.started);
    args.replaceInStrings(QStringLiteral("SHEET"), writeSheet(rig));
    // Each line with the rate it came at.
    auto withRates = [&rig] {
        QStringList lines;
        for (const ReceivedLine &line : rig.unit.received())
            lines << QStringLiteral("%1 %2").arg(line.baud).arg(QString::fromLatin1(line.bytes));
        return lines;
    };
    QStringList expected;
    for (const QByteArray &line : heard)
        expected << QStringLiteral("%1 %2").arg(baud).arg(QString::fromLatin1(line));
    if (heard.isEmpty()) {
        const CliRun local = rig.run(args);
        QVERIFY2(local.out.contains(out), qPrintable(local.out + local.err));
        expected = withRates();
        rig.unit.clearRecord();
    }
    DeviceServer server(kind, rig.unit.devicePath(), baud);
    QVERIFY2(server.start(), qPrintable(server.log()));

    const CliRun run = rig.run(args + QStringList{QStringLiteral("--device"), server.url()});

    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(out), qPrintable(run.out + run.err));
    QCOMPARE(withRates(), expected);
}

void TestCliNetwork::failsQuicklyAndSaysWhy_data()
{
    QTest::addColumn<QString>("device"); // SILENT, FREE: a port of those
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::addColumn<double>("atLeast");
    QTest::addColumn<double>("atMost");

    QTest::newRow("no port") << "rfc2217://127.0.0.1" << 2
                             << "rfc2217://127.0.0.1: the port number is missing" << 0.0 << 5.0;
    QTest::newRow("port out of range")
        << "socket://127.0.0.1:70000" << 2
        << "socket://127.0.0.1:70000: the port number is 1 to 65535" << 0.0 << 5.0;
    QTest::newRow("another scheme")
        << "telnet://127.0.0.1:23" << 2
        << "telnet://127.0.0.1:23: a network line is rfc2217://HOST:PORT or socket://HOST:PORT"
        << 0.0 << 5.0;
    QTest::newRow("a password") << "rfc2217://bench:secret@127.0.0.1:2217" << 2
                                << "rfc2217://bench:secret@127.0.0.1:2217: a line's address takes "
                                   "no user or password"
                                << 0.0 << 5.0;
    QTest::newRow("nobody listening")
        << "socket://127.0.0.1:FREE" << 1 << "nobody listens at 127.0.0.1:FREE" << 0.0 << 3.0;
    QTest::newRow("a listener that never answers")
        << "rfc2217://127.0.0.1:SILENT" << 1
        << "127.0.0.1:SILENT accepted the connection but never confirmed 9600 baud within 5 s"
        << 4.9 << 10.0;
}

void TestCliNetwork::failsQuicklyAndSaysWhy()
{
    QFETCH(QString, device);
    QFETCH(QString, err);
    QFETCH(double, atLeast);
    QFETCH(double, atMost);
    CliRig rig(QStringLiteral("KTRA20"));
    QVERIFY(rig.started);
    SilentServer silent;
    QVERIFY(silent.ok());
    const QString free = QString::number(freePort());
    const QString silentPort = QString::number(silent.port());
    for (QString *text : {&device, &err}) {
        text->replace(QStringLiteral("SILENT"), silentPort);
        text->replace(QStringLiteral("FREE"), free);
    }
    QElapsedTimer clock;
    clock.start();

    const CliRun run = rig.run({QStringLiteral("scan"), QStringLiteral("--device"), device});

    const double seconds = clock.elapsed() / 1000.0;
    QTEST(run.exitCode, "exitCode");
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    QVERIFY2(seconds > atLeast && seconds < atMost, qPrintable(QString::number(seconds)));
    QVERIFY(rig.unit.receivedBytes().isEmpty());
}

// A server that goes in the middle of a check is a line lost, as a pulled
// adapter: the check ends within 5 s, and nothing reaches the unit after.
void TestCliNetwork::serverGoneMidCheck()
{
    CliRig rig(QStringLiteral("KTRA20"));
    QVERIFY(rig.started);
    DeviceServer server(Kind::Rfc2217, rig.unit.devicePath());
    QVERIFY2(server.start(), qPrintable(server.log()));
    QProcess check;
    check.setProcessEnvironment(rig.environment());
    check.start(QStringLiteral(KTV_CLI_PATH),
                rig.withStore({QStringLiteral("check"), writeSheet(rig), QStringLiteral("--load"),
                               QStringLiteral("--baud"), QStringLiteral("9600"),
                               QStringLiteral("--device"), server.url()}));
    QVERIFY(rig.unit.waitForLineCount(Exchange.size() + Ktra20Readback.size() + 4, 30000));
    server.kill();
    const qsizetype heardWhenKilled = rig.unit.receivedBytes().size();
    QElapsedTimer clock;
    clock.start();

    QVERIFY(check.waitForFinished(10000));

    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(check.exitCode(), 1);
    const QString said =
        QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    const QRegularExpression lost(
        QStringLiteral("The connection to the unit was lost \\(127\\.0\\.0\\.1:%1 closed the "
                       "connection\\)\\.\\n"
                       "line lost after [0-9]+ of 14 values")
            .arg(server.port()));
    QVERIFY2(lost.match(said).hasMatch(), qPrintable(said));
    QCOMPARE(rig.unit.receivedBytes().size(), heardWhenKilled);
}

void TestCliNetwork::doctorNamesEachStep_data()
{
    QTest::addColumn<QString>("device"); // RFC2217, RAW, SILENT: a server of that kind
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern; MS stands for a time in ms

    QTest::newRow("RFC 2217 server") << "RFC2217" << 0
                                     << "device      rfc2217://127.0.0.1:RFC2217\n"
                                        "host        127.0.0.1\n"
                                        "answers     yes, connected in MS ms\n"
                                        "rfc2217     yes\n"
                                        "rate        9600 baud, confirmed by the server\n"
                                        "round trip  MS ms\n";
    QTest::newRow("raw server") << "RAW" << 0
                                << "device      socket://127.0.0.1:RAW\n"
                                   "host        127.0.0.1\n"
                                   "answers     yes, connected in MS ms\n"
                                   "rate        the server's \\(a raw line sets no rate\\)\n"
                                   "round trip  MS ms\n";
    QTest::newRow("listener that never answers")
        << "SILENT" << 1
        << "device   rfc2217://127.0.0.1:SILENT\n"
           "host     127.0.0.1\n"
           "answers  yes, connected in MS ms\n"
           "rfc2217  no: 127.0.0.1:SILENT accepted the connection but never confirmed 9600 baud "
           "within 5 s \\(is it an RFC 2217 server\\?\\)\n";
}

void TestCliNetwork::doctorNamesEachStep()
{
    QFETCH(QString, device);
    QFETCH(QString, out);
    CliRig rig(QStringLiteral("KTRA20"));
    QVERIFY(rig.started);
    DeviceServer rfc2217(Kind::Rfc2217, rig.unit.devicePath());
    DeviceServer raw(Kind::Raw, rig.unit.devicePath());
    SilentServer silent;
    QVERIFY(rfc2217.start() && raw.start() && silent.ok());
    const QMap<QString, QString> urls{
        {"RFC2217", rfc2217.url()},
        {"RAW", raw.url()},
        {"SILENT", QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.port())}};
    out.replace(QStringLiteral("RFC2217"), QString::number(rfc2217.port()))
        .replace(QStringLiteral("RAW"), QString::number(raw.port()))
        .replace(QStringLiteral("SILENT"), QString::number(silent.port()))
        .replace(QStringLiteral("MS"), QStringLiteral("[0-9]+\\.[0-9]"));

    const CliRun run = rig.run({QStringLiteral("doctor"), urls.value(device)});

    QTEST(run.exitCode, "exitCode");
    QVERIFY2(
        QRegularExpression(QLatin1Char('^') + out + QLatin1Char('$')).match(run.out).hasMatch(),
        qPrintable(run.out));
    // Nothing reaches the unit but the servers' own settings.
    QVERIFY(rig.unit.receivedBytes().isEmpty());
}

QTEST_GUILESS_MAIN(TestCliNetwork)
#include "tst_clinetwork.moc"
