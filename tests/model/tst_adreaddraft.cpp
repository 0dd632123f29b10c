/*
 * Checks which problem an ad read draft reports for typed company, content and colour, and what
 * JSON it sends. Each table row holds the three typed texts and two expected results: one for the
 * finished draft and one for the draft while it is still being typed. Both come from the same
 * draft, built by fromTyped, which also trims the text.
 */
#include "adreaddraft.h"

#include <QTest>

// The rules a sponsor read keeps before the editor sends it, the same as the backend's checks.
class TestAdReadDraft : public QObject {
    Q_OBJECT

private slots:
    void problems_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("problem"); // -1: none
        QTest::addColumn<int>("typingProblem");
        using R = AdReadEditError::Reason;
        // Turns the optional reasons into ints, so that the table and QCOMPARE can handle them as
        // plain numbers.
        const auto row = [](const char* name, const QString& company, const QString& content,
                            const QString& color, std::optional<R> problem,
                            std::optional<R> typing) {
            QTest::newRow(name) << company << content << color << (problem ? int(*problem) : -1)
                                << (typing ? int(*typing) : -1);
        };
        const QString ok = QStringLiteral("Acme");
        const QString hex = QStringLiteral("#2563eb");
        row("fine", ok, ok, hex, {}, {});
        row("blanks around are trimmed", QStringLiteral(" \t Acme\n"), QStringLiteral(" x "),
            QStringLiteral(" #2563EB "), {}, {});
        // An empty company or content is a problem only in the finished draft, so the typing
        // column stays empty in these rows. Text that is too long is reported in both.
        row("no company", QString(), ok, hex, R::companyEmpty, {});
        row("blank company", QStringLiteral(" \u00a0\t"), ok, hex, R::companyEmpty, {});
        // 80 times é is 160 bytes in UTF-8 and must still pass, so the limit cannot be on bytes.
        row("80 characters that are not bytes", QString(80, QChar(0xE9)), ok, hex, {}, {});
        row("81 characters", QString(81, u'x'), ok, hex, R::companyTooLong, R::companyTooLong);
        // Each of these characters takes two UTF-16 units, so the QString has size 160. It passes,
        // so the limit cannot be on QString::size() either.
        row("80 characters beyond the basic plane",
            QString::fromUcs4(QList<char32_t>(80, 0x1F600).data(), 80), ok, hex, {}, {});
        row("no text", ok, QStringLiteral("  "), hex, R::contentEmpty, {});
        row("2000 characters", ok, QString(2000, u'x'), hex, {}, {});
        row("2001 characters", ok, QString(2001, u'x'), hex, R::contentTooLong, R::contentTooLong);
        row("colour without #", ok, ok, QStringLiteral("2563EB"), R::colorInvalid, R::colorInvalid);
        row("colour of five digits", ok, ok, QStringLiteral("#2563E"), R::colorInvalid,
            R::colorInvalid);
        row("colour by name", ok, ok, QStringLiteral("red"), R::colorInvalid, R::colorInvalid);
        // Unlike the other two fields, an empty colour is a problem even while typing.
        row("no colour", ok, ok, QString(), R::colorInvalid, R::colorInvalid);
        // Only one problem is returned, and the company is checked first. While typing, the empty
        // company is passed over and the bad colour comes through.
        row("an empty company is said before a bad colour", QString(), ok, QStringLiteral("#1"),
            R::companyEmpty, R::colorInvalid);
    }

    void problems() {
        QFETCH(QString, company);
        QFETCH(QString, content);
        QFETCH(QString, color);
        QFETCH(int, problem);
        QFETCH(int, typingProblem);
        const AdReadDraft draft = AdReadDraft::fromTyped(company, content, color);
        const auto found = draft.problem();
        QCOMPARE(found ? int(*found) : -1, problem);
        // Passing false asks for the check made during typing, which lets empty company and
        // content through.
        const auto typing = draft.problem(false);
        QCOMPARE(typing ? int(*typing) : -1, typingProblem);
    }

    void sentTrimmedWithTheColourInCapitals() {
        const AdReadDraft draft = AdReadDraft::fromTyped(
            QStringLiteral("  Acme "), QStringLiteral("\nBuy it.\n"), QStringLiteral(" #0ea5e9"));
        QCOMPARE(draft.toJson(),
                 (QJsonObject{{"company", "Acme"}, {"content", "Buy it."}, {"color", "#0EA5E9"}}));
    }
};

QTEST_GUILESS_MAIN(TestAdReadDraft)
#include "tst_adreaddraft.moc"
