#include "app/loginurl.h"

#include <QtTest>

// The sign-in URL from the daemon: what may reach the browser, and in which
// form. The daemon's text is hostile; only the checked, normalised form opens.
class TestLoginUrl : public QObject
{
    Q_OBJECT

private slots:
    void openable_data();
    void openable();
};

void TestLoginUrl::openable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened"); // empty: refused

    // Accepted, in the form that is opened.
    QTest::newRow("https") << "https://sign.example/login?c=1"
                           << "https://sign.example/login?c=1";
    QTest::newRow("upper-case scheme and host") << "HTTPS://Sign.Example/a"
                                                << "https://sign.example/a";
    QTest::newRow("international host and path encoded")
        << QString::fromUtf8("https://пример.example/вход?к=1")
        << "https://xn--e1afmkfd.example/%D0%B2%D1%85%D0%BE%D0%B4?%D0%BA=1";
    QTest::newRow("http, 127.0.0.1") << "http://127.0.0.1:8080/login/x"
                                     << "http://127.0.0.1:8080/login/x";
    QTest::newRow("http, localhost") << "http://LOCALHOST/login"
                                     << "http://localhost/login";
    QTest::newRow("http, ::1") << "http://[::1]:9000/login"
                               << "http://[::1]:9000/login";
    QTest::newRow("http, ::1 written out") << "http://[0:0:0:0:0:0:0:1]/"
                                           << "http://[::1]/";
    // Shorthand loopback forms open as the address they mean.
    QTest::newRow("http, 127.1") << "http://127.1/login"
                                 << "http://127.0.0.1/login";
    QTest::newRow("http, loopback as a number") << "http://2130706433/"
                                                << "http://127.0.0.1/";
    QTest::newRow("http, loopback in hex") << "http://0x7f.0.0.1/"
                                           << "http://127.0.0.1/";

    // Refused.
    QTest::newRow("user info") << "https://user:pass@sign.example/" << QString();
    QTest::newRow("empty user info") << "https://@sign.example/" << QString();
    QTest::newRow("loopback as user name") << "http://127.0.0.1@evil.example/" << QString();
    QTest::newRow("encoded at sign in the host")
        << "https://evil.example%40sign.example/" << QString();
    QTest::newRow("backslash in the authority")
        << "https://evil.example\\@sign.example/" << QString();
    QTest::newRow("backslash as a path separator")
        << "http://127.0.0.1\\evil.example/" << QString();
    QTest::newRow("backslash in the query") << "https://sign.example/?next=\\x" << QString();
    QTest::newRow("control character") << "https://sign.example/\x01" << QString();
    QTest::newRow("line feed") << "https://sign.example/\nx" << QString();
    QTest::newRow("space") << "https://sign.example/a b" << QString();
    QTest::newRow("http, remote host") << "http://sign.example/login" << QString();
    QTest::newRow("http, localhost as a prefix") << "http://localhost.evil.example/" << QString();
    QTest::newRow("http, other loopback address") << "http://127.0.0.2/" << QString();
    QTest::newRow("http, mapped IPv4 loopback") << "http://[::ffff:127.0.0.1]/" << QString();
    QTest::newRow("https without host") << "https://" << QString();
    QTest::newRow("https with an empty host") << "https:///login" << QString();
    QTest::newRow("https without slashes") << "https:sign.example" << QString();
    QTest::newRow("bad port") << "https://sign.example:99999/" << QString();
    QTest::newRow("file") << "file:///etc/passwd" << QString();
    QTest::newRow("ftp") << "ftp://sign.example/" << QString();
    QTest::newRow("javascript") << "javascript:alert(1)" << QString();
    QTest::newRow("data") << "data:text/html,<b>x</b>" << QString();
    QTest::newRow("relative") << "//sign.example/login" << QString();
    QTest::newRow("not a URL") << "not a url" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestLoginUrl::openable()
{
    QFETCH(QString, text);
    QFETCH(QString, opened);

    const QUrl url = LoginUrl::openable(text);
    QCOMPARE(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)), opened);
    QCOMPARE(url.isEmpty(), opened.isEmpty());
}

QTEST_GUILESS_MAIN(TestLoginUrl)
#include "tst_loginurl.moc"
