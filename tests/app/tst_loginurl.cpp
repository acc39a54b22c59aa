#include "app/loginurl.h"
#include "app/signinpage.h"

#include <QtTest>

// The sign-in URL from the daemon: what may reach the browser, and in which
// form. The daemon's text is hostile; only the checked, normalised form opens.
class TestLoginUrl : public QObject
{
    Q_OBJECT

private slots:
    void openable_data();
    void openable();
    void forwardingPage_data();
    void forwardingPage();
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

// The page handed to the browser instead of the URL: it forwards to exactly
// the checked URL, and nothing in the URL or the label can break out of the
// attribute or the text it is written into.
void TestLoginUrl::forwardingPage_data()
{
    QTest::addColumn<QString>("text"); // as the daemon sent it
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("href");      // as written in the page
    QTest::addColumn<QString>("labelHtml"); // as written in the page

    QTest::newRow("plain") << "https://sign.example/login?code=KX-1"
                           << "Sign in"
                           << "https://sign.example/login?code=KX-1"
                           << "Sign in";
    QTest::newRow("ampersand") << "https://sign.example/l?a=1&b=2"
                               << "Sign in"
                               << "https://sign.example/l?a=1&amp;b=2"
                               << "Sign in";
    QTest::newRow("apostrophe") << "https://sign.example/l?a='x'"
                                << "Sign in"
                                << "https://sign.example/l?a=&#39;x&#39;"
                                << "Sign in";
    // Raw quotes and brackets are refused by the check; encoded, they stay so.
    QTest::newRow("encoded quote and angle brackets")
        << "https://sign.example/l?a=%22%3E%3Cscript%3Ex%3C/script%3E"
        << "Sign in"
        << "https://sign.example/l?a=%22%3E%3Cscript%3Ex%3C/script%3E"
        << "Sign in";
    QTest::newRow("label with markup") << "https://sign.example/"
                                       << "<b>\"Sign\" & 'in'</b>"
                                       << "https://sign.example/"
                                       << "&lt;b&gt;&quot;Sign&quot; &amp; &#39;in&#39;&lt;/b&gt;";
    QTest::newRow("Russian label") << "https://sign.example/" << QString::fromUtf8("Войти")
                                   << "https://sign.example/" << QString::fromUtf8("Войти");
}

void TestLoginUrl::forwardingPage()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(QString, href);
    QFETCH(QString, labelHtml);

    const QUrl url = LoginUrl::openable(text);
    QVERIFY(!url.isEmpty());
    const QString page = QString::fromUtf8(SignInPage::html(url, label));
    QVERIFY2(page.contains(QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=") + href +
                           QStringLiteral("\">")),
             qPrintable(page));
    QVERIFY2(page.contains(QStringLiteral("<a href=\"") + href + QStringLiteral("\">") + labelHtml +
                           QStringLiteral("</a>")),
             qPrintable(page));
    QVERIFY(page.contains(QStringLiteral("<title>") + labelHtml + QStringLiteral("</title>")));
    // Markup only where the page puts it: no script, and no tag from the input.
    QVERIFY(!page.contains(QLatin1String("<script")));
    QVERIFY(!page.contains(QLatin1String("<b>")));
    QCOMPARE(page.count(u'<'), 16);
}

QTEST_GUILESS_MAIN(TestLoginUrl)
#include "tst_loginurl.moc"
