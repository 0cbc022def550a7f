// The credit-book models: lenient reading of backend JSON, the row copies and the JSON form.
#include "core/models/change_iou_model.h"
#include "core/models/credit_payment_model.h"
#include "core/models/credit_transaction_model.h"
#include "core/models/customer_model.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace {

// Text that does not parse yields an empty object without a message, so a typing error in a
// literal would end up testing the defaults.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Works on a copy and lets two key lists be compared regardless of the order in which they were
// written.
QStringList sortedKeys(const QStringList &keys)
{
    QStringList out = keys;
    out.sort();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a _data partner runs once per row of that
// table, with QFETCH picking up the row's columns by name.
class TestCreditModels : public QObject {
    Q_OBJECT
private slots:
    // ---- amounts ------------------------------------------------------------------------------

    void amountsAreReadLeniently_data()
    {
        // Numbers lose their fraction towards zero, so 19.9 gives 19 and -2.5 gives -2. Text must
        // be a whole integer, with blanks, a sign or a 0x prefix allowed. Whatever else arrives
        // counts as 0 instead of failing.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QByteArray(R"({"v": 1500})") << qint64(1500);
        QTest::newRow("text") << QByteArray(R"({"v": "1500"})") << qint64(1500);
        QTest::newRow("text with blanks and sign") << QByteArray(R"({"v": "  -20 "})") << qint64(-20);
        QTest::newRow("hex text") << QByteArray(R"({"v": "0x1F"})") << qint64(31);
        // Text is not truncated the way a number is: "12.50" gives 0, not 12.
        QTest::newRow("decimal text") << QByteArray(R"({"v": "12.50"})") << qint64(0);
        QTest::newRow("fraction") << QByteArray(R"({"v": 19.9})") << qint64(19);
        QTest::newRow("negative fraction") << QByteArray(R"({"v": -2.5})") << qint64(-2);
        QTest::newRow("boolean") << QByteArray(R"({"v": true})") << qint64(0);
        QTest::newRow("empty text") << QByteArray(R"({"v": ""})") << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"v": null})") << qint64(0);
        QTest::newRow("missing") << QByteArray(R"({})") << qint64(0);
        // This is 2^53 + 1, which a double cannot hold; going through one would give
        // 9007199254740992. The row therefore fails if the amount is not read as a 64-bit integer.
        QTest::newRow("large integer") << QByteArray(R"({"v": 9007199254740993})") << qint64(9007199254740993);
    }
    void amountsAreReadLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        // Looking up an absent key gives an undefined value rather than null, so the "null" and
        // "missing" rows cover two different inputs.
        QCOMPARE(ChangeIouModel::toInt(QJsonDocument::fromJson(json).object().value("v")), expected);
    }

    // A null under the camelCase key counts as absent, so the snake_case key is tried next. Here
    // originalAmount is null and "900" is taken from original_amount, then converted from text.
    void amountsFallBackToTheirSnakeCaseKey()
    {
        const auto credit = CreditTransactionModel::fromJson(parse(
            R"({"originalAmount": null, "original_amount": "900", "amount_paid": 100, "remainingBalance": 800})"));
        QCOMPARE(credit.originalAmount, 900);
        QCOMPARE(credit.amountPaid, 100);
        QCOMPARE(credit.remainingBalance, 800);
        // A change note takes its amount from "amount"; the amount_paid of 5 in the same object
        // has no influence on it.
        const auto note = ChangeIouModel::fromJson(parse(R"({"amount_paid": 5, "amount": "250"})"));
        QCOMPARE(note.amount, 250);
    }

    // ---- ids and texts ------------------------------------------------------------------------

    void storeIdsComeFromEitherKeyAndAnyScalar_data()
    {
        // The camelCase key wins if it holds a value, and null passes the choice on to store_id. A
        // number is turned into text, so 42 becomes "42", and with neither key the id is empty
        // rather than an error.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("storeId");
        QTest::newRow("only snake") << QByteArray(R"({"store_id": "s1"})") << "s1";
        QTest::newRow("camel null") << QByteArray(R"({"storeId": null, "store_id": "s2"})") << "s2";
        QTest::newRow("camel wins") << QByteArray(R"({"storeId": "s3", "store_id": "s4"})") << "s3";
        QTest::newRow("number") << QByteArray(R"({"storeId": 42})") << "42";
        QTest::newRow("none") << QByteArray(R"({})") << "";
    }
    void storeIdsComeFromEitherKeyAndAnyScalar()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, storeId);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // The same object goes through the three models, so a change to the rule in just one of
        // them fails here.
        QCOMPARE(CreditTransactionModel::fromJson(object).storeId, storeId);
        QCOMPARE(CreditPaymentModel::fromJson(object).storeId, storeId);
        QCOMPARE(ChangeIouModel::fromJson(object).storeId, storeId);
    }

    void aMissingCustomerIsNullOnlyOnAChangeNote()
    {
        // A change note can exist without a customer, which an unset optional expresses. The two
        // credit models hold a plain text, which becomes empty instead.
        QCOMPARE(ChangeIouModel::fromJson({}).customerId, std::nullopt);
        QCOMPARE(CreditTransactionModel::fromJson({}).customerId, QString());
        QCOMPARE(CreditPaymentModel::fromJson({}).customerId, QString());
        // Numeric ids and codes are accepted and kept as text: 7 becomes "7" and 1234 becomes
        // "1234".
        QCOMPARE(ChangeIouModel::fromJson(parse(R"({"customer_id": 7, "code": 1234})")).customerId,
                 std::optional<QString>("7"));
        QCOMPARE(ChangeIouModel::fromJson(parse(R"({"code": 1234})")).code, QString("1234"));
    }

    void defaultsOfTheTexts()
    {
        QCOMPARE(CreditPaymentModel::fromJson({}).paymentMethod, QString("cash"));
        QCOMPARE(ChangeIouModel::fromJson({}).status, QString("pending"));
        QCOMPARE(CreditTransactionModel::fromJson({}).status, QString("outstanding"));
        // A null description reads as unset, not as an empty text.
        QCOMPARE(CreditTransactionModel::fromJson(parse(R"({"description": null})")).description, std::nullopt);
    }

    void aNonTextOptionalTextFailsTheConversion_data()
    {
        // These fields accept text or nothing, unlike store ids, where a number is converted. Each
        // object holds a single key, so the exception can only come from that field.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("employee id number") << QByteArray(R"({"employeeId": 5})");
        QTest::newRow("status boolean") << QByteArray(R"({"status": true})");
        QTest::newRow("description object") << QByteArray(R"({"description": {}})");
    }
    void aNonTextOptionalTextFailsTheConversion()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError,
                                 CreditTransactionModel::fromJson(QJsonDocument::fromJson(json).object()));
    }

    // ---- dates --------------------------------------------------------------------------------

    void missingDatesAreNowAndBadOnesFail()
    {
        // The default date is the moment of the conversion, which a test cannot know exactly.
        // Taking the clock on both sides gives a range the date has to fall into.
        const QDateTime before = QDateTime::currentDateTime();
        const auto credit = CreditTransactionModel::fromJson({});
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(credit.creditDate >= before && credit.creditDate <= after);
        // Missing means "now" for the credit date but "not settled" for this one, so it stays
        // unset.
        QCOMPARE(credit.settledAt, std::nullopt);

        // A date that is present has to parse. Unreadable text and a number both raise
        // JsonFormatError, not the JsonTypeError seen for texts, and this holds for the optional
        // settledAt as well.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, CreditTransactionModel::fromJson(parse(R"({"creditDate": "soon"})")));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, CreditPaymentModel::fromJson(parse(R"({"paidAt": 12})")));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, ChangeIouModel::fromJson(parse(R"({"settledAt": "x"})")));

        const auto dated = CreditPaymentModel::fromJson(parse(R"({"paidAt": "2025-04-01T12:30:00Z"})"));
        // Both sides are compared in UTC, so the result does not depend on the time zone of the
        // machine.
        QCOMPARE(dated.paidAt.toUTC(), QDateTime(QDate(2025, 4, 1), QTime(12, 30), QTimeZone::utc()));
    }

    // ---- JSON form ----------------------------------------------------------------------------

    void toJsonWritesExactlyTheCamelCaseKeys()
    {
        // The input uses store_id on purpose: the key list below then shows that the output is
        // written as storeId whichever spelling was read.
        const auto note = ChangeIouModel::fromJson(parse(R"({"id": "n1", "store_id": "s1", "customerName": "Ama",
                                                             "code": "4821", "amount": 300,
                                                             "issuedAt": "2025-01-01T00:00:00Z"})"));
        const QJsonObject json = note.toJson();
        // Unset values still get their key, with null as the value, so the set of keys does not
        // depend on which fields are filled.
        QCOMPARE(sortedKeys(json.keys()),
                 sortedKeys({"id", "storeId", "customerId", "customerName", "code", "amount", "issuedByEmployeeId",
                             "settledByEmployeeId", "status", "saleId", "remoteId", "issuedAt", "settledAt"}));
        QVERIFY(json.value("settledAt").isNull());
        QVERIFY(json.value("settledByEmployeeId").isNull());
        // Dates are written with three digits of milliseconds even if the input had none.
        QCOMPARE(json.value("issuedAt").toString(), QString("2025-01-01T00:00:00.000Z"));
        QCOMPARE(ChangeIouModel::fromJson(json), note); // the JSON form reads back as the same value

        const auto credit = CreditTransactionModel::fromJson(parse(R"({"id": "c1", "customerId": "k",
            "originalAmount": 500, "creditDate": "2025-01-01T00:00:00Z", "updatedAt": "2025-01-02T00:00:00Z"})"));
        // The dates are given explicitly because a missing one would be filled from the clock,
        // which would make the input vary from run to run.
        QCOMPARE(CreditTransactionModel::fromJson(credit.toJson()), credit);
        QVERIFY(!credit.toJson().contains("store_id"));
        const auto payment = CreditPaymentModel::fromJson(parse(R"({"id": "p1", "amountPaid": 50,
            "paidAt": "2025-01-01T00:00:00Z"})"));
        QCOMPARE(CreditPaymentModel::fromJson(payment.toJson()), payment);
    }

    // ---- rows ---------------------------------------------------------------------------------

    void rowsAreCopiedOneToOne()
    {
        // Fields not assigned here, such as notes and birthday, stay unset in the row. They have
        // to arrive as unset in the model and as null in its JSON.
        CustomersTableData customer;
        customer.id = "c1";
        customer.storeId = "s1";
        customer.name = "Ama";
        customer.phone = "699";
        customer.totalDebt = 12'000;
        customer.trustLevel = "slow";
        customer.email = QString("a@b.c");
        customer.remoteId = QString("srv-1");
        const CustomerModel m = CustomerModel::fromDrift(customer);
        QCOMPARE(m.totalDebt, 12'000);
        QCOMPARE(m.trustLevel, QString("slow"));
        QCOMPARE(m.email, std::optional<QString>("a@b.c"));
        QCOMPARE(m.notes, std::nullopt);
        QCOMPARE(m.toJson().value("remoteId").toString(), QString("srv-1"));
        QVERIFY(m.toJson().value("birthday").isNull());

        CreditTransactionsTableData credit;
        credit.id = "k1";
        credit.customerId = "c1";
        // The figures agree with each other, 500 paid and 400 left of 900, but fromDrift is
        // expected to copy them rather than work one out from the others.
        credit.originalAmount = 900;
        credit.remainingBalance = 400;
        credit.amountPaid = 500;
        credit.status = "partial";
        // The three moments lie 100 seconds apart, so a mix-up between the credit date and the
        // settlement date cannot go unnoticed.
        credit.creditDate = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        credit.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'100);
        credit.settledAt = QDateTime::fromSecsSinceEpoch(1'700'000'200);
        const auto c = CreditTransactionModel::fromDrift(credit);
        QCOMPARE(c.remainingBalance, 400);
        QCOMPARE(c.status, QString("partial"));
        QCOMPARE(c.settledAt, credit.settledAt);
        QCOMPARE(c.creditDate, credit.creditDate);

        ChangeIousTableData note;
        note.id = "n1";
        note.customerName = "Kofi";
        note.code = "1234";
        note.amount = 250;
        note.status = "settled";
        note.issuedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        note.saleId = QString("sale-1");
        const auto n = ChangeIouModel::fromDrift(note);
        QCOMPARE(n.amount, 250);
        QCOMPARE(n.saleId, std::optional<QString>("sale-1"));
        // The row has no customer, and the model keeps that as unset instead of turning it into an
        // empty id.
        QCOMPARE(n.customerId, std::nullopt);
        QCOMPARE(n.issuedAt, note.issuedAt);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included at
// the end, once the class is known.
KIVO_TEST_MAIN(TestCreditModels)
#include "tst_credit_models.moc"
