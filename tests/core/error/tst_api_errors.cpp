/*
 * Checks the path from a failed request to the sentence a user reads: a request error becomes an
 * ApiException, that becomes a Failure, and failureText() words it in full or briefly. Thrown
 * errors of other types join at Failure::from() and must end in a generic sentence. Two languages
 * are kept apart throughout: the device's, taken from the stored locale or else the desktop, and
 * the screen's, passed in by the caller. Many tests set the two against each other to prove which
 * one decides. The stored settings, the desktop language source and the non-fatal reporter are
 * shared state, set up in init() and reset in cleanup().
 */
#include "core/error/api_exception.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/network/http_client.h"
#include "core/storage/box_store.h"
#include "core/storage/database/database_error.h"
#include "l10n/app_localizations.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QJsonDocument>

namespace {
// Builds the error for a request that did get an answer. The body is kept twice: as raw bytes, and
// as data in the form it could be parsed to, so tests can pass JSON or plain text without choosing
// a path themselves.
ApiRequestError replyError(int status, const QByteArray &body)
{
    ApiRequestOptions request;
    request.path = "/sales";
    ApiResponse response;
    response.statusCode = status;
    response.rawBody = body;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    // Three outcomes: valid JSON is stored as an object or array, other text such as "<html>..."
    // is stored as a string, and an empty body leaves data at its default, since empty input is a
    // parse error too.
    if (pe.error == QJsonParseError::NoError)
        response.data = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    else if (!body.isEmpty())
        response.data = QString::fromUtf8(body);
    return ApiRequestError(ApiErrorKind::badResponse, request, response,
                           QStringLiteral("The server answered with status %1").arg(status));
}

// Builds the error for a request that never got an answer. The response is nullopt, which is why
// exceptions made from it must have no status code. The message is empty by default, so the
// converter has to supply its own sentence.
ApiRequestError transportError(ApiErrorKind kind, const QString &message = {})
{
    ApiRequestOptions request;
    request.path = "/sales";
    return ApiRequestError(kind, request, std::nullopt, message);
}
} // namespace

// The error model and the code-to-sentence mapping, in both languages.
class TestApiErrors : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;

    // Sets the device's language through the stored locale, which takes precedence over the
    // desktop language. Call it after init() has created the boxes. Tests of screen wording pass
    // the opposite of the screen's language, so a sentence taken from the device by mistake would
    // not match.
    void useLanguage(bool french)
    {
        BoxStore::open(QStringLiteral("settings")).put(QStringLiteral("locale"), french ? "fr" : "en");
    }

private slots:
    // Qt Test runs this before each data row as well as each plain test, so a locale stored by one
    // row cannot decide the result of the next.
    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        // Pins the desktop language to English, so results do not depend on the machine that runs
        // the tests. Rows that need another language replace this source themselves.
        setDesktopLanguageSource([] { return QStringLiteral("en"); });
    }

    // Runs after each row, also after one that failed. Some tests install a reporter that captures
    // a local list by reference; clearing it here keeps that reference from being used by a later
    // test.
    void cleanup()
    {
        setDesktopLanguageSource({});
        setNonFatalReporter({});
        m_boxes.reset();
    }

    // Makes one row per getter, holding the text it returns in each language. The expected texts
    // are kept apart, in the test function's table, and are looked up by getter name.
    void bootstrapStrings_data()
    {
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("fr");
        QTest::addColumn<QString>("getter");
        // The single flag picks the language: false for English, true for French.
        const BootstrapStrings e{false}, f{true};
// The getter's name is both called and turned into text, so the row name and the lookup key cannot
// drift from the method tested. A new row also needs an entry under the same name in the table
// below.
#define ROW(g) QTest::newRow(#g) << e.g() << f.g() << QStringLiteral(#g)
        ROW(couldNotSave);
        ROW(somethingWentWrong);
        ROW(notEnoughStock);
        ROW(tooManyAttempts);
        ROW(notFoundMessage);
        ROW(notAllowed);
        ROW(sessionExpired);
        ROW(cannotReachServer);
        ROW(requestTimedOut);
        ROW(unexpectedError);
        ROW(unknownError);
        ROW(couldNotStartSignup);
        ROW(numberAlreadyRegistered);
        ROW(tryAgain);
        ROW(storageUnavailable);
        ROW(couldNotStart);
#undef ROW
    }

    void bootstrapStrings()
    {
        QFETCH(QString, en);
        QFETCH(QString, fr);
        QFETCH(QString, getter);
        // Static, so the table is built once and shared by the rows. A getter with no entry yields
        // a pair of empty strings from value(), so its row fails on comparison instead of being
        // skipped.
        static const QHash<QString, QPair<QString, QString>> expected{
            {"couldNotSave", {"That did not save. Try again.", "Cela n'a pas été enregistré. Réessayez."}},
            {"somethingWentWrong",
             {"Something went wrong.\nPlease try again.", "Une erreur s'est produite.\nVeuillez réessayer."}},
            {"notEnoughStock",
             {"There is not enough of that left in stock.", "Il ne reste pas assez de cet article en stock."}},
            {"tooManyAttempts",
             {"Too many attempts. Wait a moment and try again.",
              "Trop de tentatives. Attendez un instant et réessayez."}},
            {"notFoundMessage", {"That is no longer there.", "Cela n'existe plus."}},
            {"notAllowed",
             {"You do not have permission for that. Ask the shop owner.",
              "Vous n'avez pas la permission. Demandez au propriétaire."}},
            {"sessionExpired",
             {"Session expired. Please sign in again.", "Session expirée. Veuillez vous reconnecter."}},
            {"cannotReachServer",
             {"Unable to reach the server. Check your internet connection.",
              "Serveur injoignable. Vérifiez votre connexion internet."}},
            {"requestTimedOut",
             {"Request timed out. Please check your connection.", "Délai dépassé. Veuillez vérifier votre connexion."}},
            {"unexpectedError", {"An unexpected error occurred", "Une erreur inattendue s'est produite"}},
            {"unknownError", {"Unknown error", "Erreur inconnue"}},
            {"couldNotStartSignup",
             {"Could not start sign up. Try again.", "Impossible de démarrer l'inscription. Réessayez."}},
            {"numberAlreadyRegistered",
             {"This number already has an account. Sign in instead.", "Ce numéro a déjà un compte. Connectez-vous."}},
            {"tryAgain", {"Try again", "Réessayer"}},
            {"storageUnavailable",
             {"Local storage is unavailable. Please relaunch the app. If this persists, free up some space on your "
              "device and try again.",
              "Le stockage local est indisponible. Veuillez relancer l'application. Si le problème persiste, libérez "
              "de l'espace sur votre appareil puis réessayez."}},
            {"couldNotStart", {"Kivo couldn't start", "Kivo n'a pas pu démarrer"}},
        };
        QCOMPARE(en, expected.value(getter).first);
        QCOMPARE(fr, expected.value(getter).second);
    }

    // Covers the order of choice: a saved locale decides first, and the desktop language counts
    // when the box is not open or holds no locale. Letter case and a region suffix must not
    // matter, as with "FR" and "fr_CM".
    void languageChoice_data()
    {
        QTest::addColumn<QVariant>("saved"); // invalid: box not open; null: open without locale
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("french");
        QTest::newRow("saved fr region, en desktop") << QVariant("fr_CM") << "en" << true;
        QTest::newRow("saved FR upper case") << QVariant("FR") << "en" << true;
        QTest::newRow("box not open, fr desktop") << QVariant() << "fr" << true;
        QTest::newRow("saved en on fr desktop") << QVariant("en") << "fr" << false;
        // A variant made from nullptr is valid yet null, which gives the third state: the box is
        // opened but nothing is put in it. QVariant("") is different, being a real empty string
        // that does get stored.
        QTest::newRow("open without locale, fr desktop") << QVariant::fromValue(nullptr) << "fr" << true;
        QTest::newRow("empty locale, en desktop") << QVariant("") << "en" << false;
        QTest::newRow("box not open, en desktop") << QVariant() << "en" << false;
        QTest::newRow("desktop FR upper case") << QVariant() << "FR" << true;
        // Guards two rules at once: "fy" shares its first letter with "fr" but is not French, and
        // a saved language that is not French still wins over a French desktop.
        QTest::newRow("frisian is not french") << QVariant("fy") << "fr" << false;
    }

    void languageChoice()
    {
        QFETCH(QVariant, saved);
        QFETCH(QString, desktop);
        QFETCH(bool, french);
        // The lambda takes its own copy of the string, because the source stays installed until
        // cleanup() replaces it, after this function's locals are gone.
        setDesktopLanguageSource([desktop] { return desktop; });
        // Opening the box is itself part of the case, so it must not happen for an invalid
        // variant; otherwise the "box not open" rows would test the same thing as "open without
        // locale".
        if (saved.isValid()) {
            Box &settings = BoxStore::open(QStringLiteral("settings"));
            if (!saved.isNull())
                settings.put(QStringLiteral("locale"), saved.toString());
        }
        // The same choice is read in three ways: the plain answer, the flag of the strings made
        // for the device, and an actual sentence. They have to agree, or parts of the app could
        // show different languages.
        QCOMPARE(kivoIsFrench(), french);
        QCOMPARE(BootstrapStrings::forDevice().isFrench, french);
        QCOMPARE(kivoStrings().tryAgain(), french ? QStringLiteral("Réessayer") : QStringLiteral("Try again"));
    }

    // An exception from the language source must not leave kivoIsFrench(); the answer falls back
    // to English. The lambda names its return type because a body that just throws would otherwise
    // be deduced as void.
    void failingDesktopLanguageMeansEnglish()
    {
        setDesktopLanguageSource([]() -> QString { throw std::runtime_error("no locale"); });
        QVERIFY(!kivoIsFrench());
    }

    // Lists the rules from error code to full sentence, each once per language. A few codes show
    // the server's own message, known codes have a fixed sentence, and the remaining ones are
    // decided by the status.
    void codeToSentence_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status"); // 0: none
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("sentence");
        const BootstrapStrings e{false}, f{true};
        for (bool fr : {false, true}) {
            const BootstrapStrings &s = fr ? f : e;
            const char *lang = fr ? " fr" : " en";
            // The language suffix keeps row names distinct, for example "TIMEOUT en" and "TIMEOUT
            // fr". The joined name is a temporary, which is fine because Qt Test copies the tag
            // when it creates the row.
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow((QByteArray(name) + lang).constData());
            };
            // For this and the next three codes the server's text is what the user needs, so it is
            // shown with outer spaces trimmed. It is not translated: the same English text is
            // expected on a French screen.
            row("WRONG_PIN") << "WRONG_PIN"
                             << "  Wrong PIN. 2 attempts left.  " << 401 << fr << "Wrong PIN. 2 attempts left.";
            row("ACCOUNT_LOCKED") << "ACCOUNT_LOCKED"
                                  << "Locked for 15 minutes" << 423 << fr << "Locked for 15 minutes";
            row("PIN_NOT_SET") << "PIN_NOT_SET"
                               << "Set your PIN first" << 400 << fr << "Set your PIN first";
            row("USER_NOT_FOUND") << "USER_NOT_FOUND"
                                  << "No such user" << 404 << fr << "No such user";
            // A message of just spaces trims to nothing, so there is no server text to show. The
            // result is the generic sentence, not the couldNotSave() that other codes get for a
            // status below 500.
            row("USER_NOT_FOUND blank") << "USER_NOT_FOUND"
                                        << "   " << 404 << fr << s.somethingWentWrong();
            // Status 0 stands for no status here, as with a transport failure. The message "x"
            // must not appear, since this code has a sentence of its own.
            row("TIMEOUT") << "TIMEOUT"
                           << "x" << 0 << fr << s.requestTimedOut();
            row("CONNECTION_ERROR") << "CONNECTION_ERROR"
                                    << "x" << 0 << fr << s.cannotReachServer();
            // Several codes mean the same to the user and share one sentence. The text "raw" marks
            // a server message that must not reach the screen.
            row("UNAUTHORIZED") << "UNAUTHORIZED"
                                << "raw" << 401 << fr << s.sessionExpired();
            row("token_expired") << "token_expired"
                                 << "raw" << 401 << fr << s.sessionExpired();
            row("missing_token") << "missing_token"
                                 << "raw" << 401 << fr << s.sessionExpired();
            row("invalid_token") << "invalid_token"
                                 << "raw" << 401 << fr << s.sessionExpired();
            row("FORBIDDEN") << "FORBIDDEN"
                             << "raw" << 403 << fr << s.notAllowed();
            row("NOT_FOUND") << "NOT_FOUND"
                             << "raw" << 404 << fr << s.notFoundMessage();
            row("RATE_LIMITED") << "RATE_LIMITED"
                                << "raw" << 429 << fr << s.tooManyAttempts();
            row("INSUFFICIENT_STOCK") << "INSUFFICIENT_STOCK"
                                      << "raw" << 409 << fr << s.notEnoughStock();
            // An unlisted code is worded by status. With no status or one below 500 the user is
            // told that the save failed; from 500 up the sentence is the generic one. The rows for
            // 499 and 500 fix that boundary.
            row("other, no status") << "VALIDATION_ERROR"
                                    << "raw" << 0 << fr << s.couldNotSave();
            row("other, 499") << "VALIDATION_ERROR"
                              << "raw" << 499 << fr << s.couldNotSave();
            row("other, 500") << "SERVER_ERROR"
                              << "raw" << 500 << fr << s.somethingWentWrong();
            // Codes are matched exactly. Lower-case "forbidden" is therefore an unlisted code, and
            // its status 403 does not bring back the permission sentence: 403 is below 500, so
            // couldNotSave() applies.
            row("case-sensitive") << "forbidden"
                                  << "raw" << 403 << fr << s.couldNotSave();
            // In upper case this does not match "token_expired", so the session sentence is not
            // used and status 503 leads to the generic one.
            row("Token_Expired") << "TOKEN_EXPIRED"
                                 << "raw" << 503 << fr << s.somethingWentWrong();
        }
    }

    // Sends one exception through three entry points: as a caught exception, as a Failure made
    // from it, and through the Failure's own wording(). Call sites may use whichever they have, so
    // the sentences must be equal.
    void codeToSentence()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(bool, french);
        QFETCH(QString, sentence);
        // Turns the table's 0 back into an absent status, so that a missing status is tested as
        // such and not as the number 0.
        const ApiException e(code, message, status ? std::optional<int>(status) : std::nullopt);
        // Worded in the screen's language whatever the device's.
        useLanguage(!french);
        const BootstrapStrings screen{french};
        QCOMPARE(failureText(std::make_exception_ptr(e), screen), sentence);
        QCOMPARE(failureText(Failure::fromApi(e), screen), sentence);
        QCOMPARE(Failure::from(std::make_exception_ptr(e)).wording(screen), sentence);
    }

    // Shows how code and status share the choice of kind. A status can decide when the code says
    // nothing specific: "SERVER_ERROR" with 401 is unauthorised, and "DUPLICATE" with 409 is a
    // conflict.
    void failureKinds_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status"); // 0: none
        QTest::addColumn<int>("kind");   // a FailureKind
        QTest::newRow("time-out") << "TIMEOUT" << 0 << int(FailureKind::timeout);
        QTest::newRow("no connection") << "CONNECTION_ERROR" << 0 << int(FailureKind::offline);
        QTest::newRow("token expired") << "token_expired" << 401 << int(FailureKind::unauthorised);
        QTest::newRow("401 by status") << "SERVER_ERROR" << 401 << int(FailureKind::unauthorised);
        QTest::newRow("forbidden") << "FORBIDDEN" << 403 << int(FailureKind::forbidden);
        QTest::newRow("not found") << "NOT_FOUND" << 404 << int(FailureKind::notFound);
        QTest::newRow("stock") << "INSUFFICIENT_STOCK" << 409 << int(FailureKind::conflict);
        QTest::newRow("409 by status") << "DUPLICATE" << 409 << int(FailureKind::conflict);
        QTest::newRow("validation") << "VALIDATION_ERROR" << 400 << int(FailureKind::invalidInput);
        QTest::newRow("5xx") << "SERVER_ERROR" << 502 << int(FailureKind::server);
        // Too many attempts has no kind of its own. Its special sentence still appears in
        // codeToSentence because the Failure keeps the code, so wording must not be derived from
        // the kind alone.
        QTest::newRow("anything else") << "RATE_LIMITED" << 429 << int(FailureKind::unknown);
    }
    void failureKinds()
    {
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(int, kind);
        const ApiException e(code, QStringLiteral("raw"), status ? std::optional<int>(status) : std::nullopt);
        const Failure failure = Failure::from(std::make_exception_ptr(e));
        QCOMPARE(int(failure.kind), kind);
        // Classifying must not lose anything: code, message and status are carried over unchanged,
        // including the raw message that is not meant for display. Later wording and reporting
        // depend on them.
        QCOMPARE(failure.code, code);
        QCOMPARE(failure.message, QStringLiteral("raw"));
        QCOMPARE(failure.statusCode, e.statusCode);
    }

    // Every kind, thrown by a data or domain layer as a kind, reads the same through the one
    // wording function in either language, whatever the device's language: in full and briefly.
    void eachKindIsWordedInTheScreensLanguage_data()
    {
        QTest::addColumn<int>("kind"); // a FailureKind
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("brief");
        const QString wrongEn = QStringLiteral("Something went wrong.\nPlease try again.");
        const QString wrongFr = QStringLiteral("Une erreur s'est produite.\nVeuillez réessayer.");
        const QString briefEn = QStringLiteral("Something went wrong. Try again");
        const QString briefFr = QStringLiteral("Une erreur est survenue. Réessayer");
        const QString offlineEn = QStringLiteral("No internet connection");
        const QString offlineFr = QStringLiteral("Pas de connexion internet");
        // Fills in the first two columns and returns the row, so each caller streams the full
        // sentence and then the brief one. That order has to follow the addColumn() calls above.
        const auto row = [](const char *name, FailureKind kind, bool french) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(
                       QLatin1String(name), french ? QStringLiteral("fr") : QStringLiteral("en"))))
                   << int(kind) << french;
        };
        row("offline", FailureKind::offline, false)
            << "Unable to reach the server. Check your internet connection." << offlineEn;
        row("offline", FailureKind::offline, true)
            << "Serveur injoignable. Vérifiez votre connexion internet." << offlineFr;
        // A time-out has its own full sentence but shares the brief one with offline. The other
        // kinds share a single brief sentence that offers a retry.
        row("timeout", FailureKind::timeout, false) << "Request timed out. Please check your connection." << offlineEn;
        row("timeout", FailureKind::timeout, true) << "Délai dépassé. Veuillez vérifier votre connexion." << offlineFr;
        row("unauthorised", FailureKind::unauthorised, false) << "Session expired. Please sign in again." << briefEn;
        row("unauthorised", FailureKind::unauthorised, true)
            << "Session expirée. Veuillez vous reconnecter." << briefFr;
        row("forbidden", FailureKind::forbidden, false)
            << "You do not have permission for that. Ask the shop owner." << briefEn;
        row("forbidden", FailureKind::forbidden, true)
            << "Vous n'avez pas la permission. Demandez au propriétaire." << briefFr;
        row("not found", FailureKind::notFound, false) << "That is no longer there." << briefEn;
        row("not found", FailureKind::notFound, true) << "Cela n'existe plus." << briefFr;
        // These kinds carry too little to say anything specific. A bare conflict, for instance,
        // reads as the generic sentence, while a conflict with the code INSUFFICIENT_STOCK names
        // the stock, because there the code decides.
        for (const auto &[name, kind] :
             {std::pair{"conflict", FailureKind::conflict}, std::pair{"invalid input", FailureKind::invalidInput},
              std::pair{"server", FailureKind::server}, std::pair{"storage", FailureKind::storage},
              std::pair{"dependency not ready", FailureKind::dependencyNotReady},
              std::pair{"unknown", FailureKind::unknown}}) {
            row(name, kind, false) << wrongEn << briefEn;
            row(name, kind, true) << wrongFr << briefFr;
        }
    }
    void eachKindIsWordedInTheScreensLanguage()
    {
        QFETCH(int, kind);
        QFETCH(bool, french);
        QFETCH(QString, full);
        QFETCH(QString, brief);
        useLanguage(!french); // the device's language does not matter: the screen's does
        // The screen's strings are passed as AppLocalizations here, while other tests pass
        // BootstrapStrings; failureText() has to give the same sentences for both.
        const AppLocalizations &screen = french ? AppLocalizations::french() : AppLocalizations::english();
        // The reason "detail" is for the code that handles the failure. Since the full text is
        // compared exactly, the test also fails if the reason leaks into the sentence.
        const Failure failure = Failure::of(FailureKind(kind), QStringLiteral("detail"));
        QCOMPARE(failureText(failure, screen), full);
        QCOMPARE(failureText(failure, screen, FailureWording::brief), brief);
        // Thrown as a kind, caught as any error: the same kind, the same words, never its what().
        const auto thrown = std::make_exception_ptr(FailureError(failure, QStringLiteral("internal detail")));
        // Wrapping a failure in an exception and reading it back must be lossless. If from()
        // classified the exception anew, the kind or the reason given above would be lost.
        QVERIFY(Failure::from(thrown) == failure);
        QCOMPARE(failureText(thrown, screen), full);
        QCOMPARE(failureText(thrown, screen, FailureWording::brief), brief);
        // The second argument of FailureError is meant for logs; this check states outright that
        // it stays out of what the user sees.
        QVERIFY(!failureText(thrown, screen).contains(QStringLiteral("internal detail")));
    }

    // A database that cannot be written says why, with the storage kind.
    void aStorageFailureSaysWhy()
    {
        // Besides the kind, a storage failure records which problem it was, so that a caller can
        // tell a lack of space from other database errors. The sentence for the kind stays
        // generic.
        const Failure full =
            Failure::from(std::make_exception_ptr(DatabaseError(QStringLiteral("database or disk is full"), 13)));
        QVERIFY(full.kind == FailureKind::storage);
        QVERIFY(full.storageProblem == StorageProblem::noSpace);
    }

    // A failure that is no request's: storage, anything else, a case of the call site's own.
    void failuresWithoutARequest()
    {
        // Failures that did not come from a server have no code, so their wording rests on the
        // kind alone.
        const BootstrapStrings en{false}, fr{true};
        const Failure storage = Failure::from(std::make_exception_ptr(DatabaseError(QStringLiteral("disk I/O"))));
        QVERIFY(storage.kind == FailureKind::storage);
        // An empty code marks a failure without a server reply. The database's own text, "disk
        // I/O", is not used for the sentence below.
        QVERIFY(storage.code.isEmpty());
        QCOMPARE(storage.wording(fr), fr.somethingWentWrong());
        const Failure other = Failure::from(std::make_exception_ptr(std::logic_error("null dereference")));
        QVERIFY(other.kind == FailureKind::unknown);
        QCOMPARE(other.wording(en), en.somethingWentWrong());
        // A null exception_ptr must be recognised before any rethrow, because
        // std::rethrow_exception() on null is undefined behaviour. It counts as an unknown
        // failure.
        QVERIFY(Failure::from(std::exception_ptr()).kind == FailureKind::unknown);
        // A thrown int does not derive from std::exception, so handling std::exception alone would
        // let it through; it needs a catch-all that ends in unknown.
        QVERIFY(Failure::from(std::make_exception_ptr(42)).kind == FailureKind::unknown);
        QCOMPARE(Failure::of(FailureKind::offline).wording(fr), fr.cannotReachServer());
        QCOMPARE(Failure::of(FailureKind::forbidden).wording(en), en.notAllowed());
        const Failure own = Failure::of(FailureKind::invalidInput, QStringLiteral("nameRequired"));
        // The reason is a key chosen by the call site, kept unchanged so the site can recognise
        // its own case. The shared wording does not interpret it and gives the generic sentence.
        QCOMPARE(own.reason, QStringLiteral("nameRequired"));
        QCOMPARE(own.wording(en), en.somethingWentWrong()); // the call site words its own case
        // A REST client error becomes a failure as it becomes an ApiException.
        const Failure refused = Failure::from(std::make_exception_ptr(
            ApiException(QStringLiteral("ACCOUNT_LOCKED"), QStringLiteral("Locked"), 423, std::nullopt, 15)));
        // The lock time passed as the exception's last argument survives the change to a Failure.
        // On the next line the server's "Locked" is shown untranslated on a French screen, as in
        // the ACCOUNT_LOCKED rows.
        QCOMPARE(refused.lockedMinutes, std::optional<int>(15));
        QCOMPARE(refused.wording(fr), QStringLiteral("Locked"));
    }

    // Repeats the odd inputs through failureText() itself: a standard exception, a thrown int and
    // a null pointer. None may escape as an exception, and texts such as "null dereference" must
    // not be shown.
    void anyOtherErrorGivesTheGenericSentence()
    {
        const BootstrapStrings en{false};
        QCOMPARE(failureText(std::make_exception_ptr(std::logic_error("null dereference")), en),
                 QStringLiteral("Something went wrong.\nPlease try again."));
        QCOMPARE(failureText(std::make_exception_ptr(42), en),
                 QStringLiteral("Something went wrong.\nPlease try again."));
        QCOMPARE(failureText(std::exception_ptr(), en), QStringLiteral("Something went wrong.\nPlease try again."));
        QCOMPARE(failureText(std::make_exception_ptr(std::out_of_range("index")), BootstrapStrings{true}),
                 QStringLiteral("Une erreur s'est produite.\nVeuillez réessayer."));
    }

    void tokenExpiredBody()
    {
        // The body has a code but no message. The converter fills in the session sentence because
        // of the code, and keeps both code and status for later classification.
        const ApiException e = ApiException::fromDioError(replyError(401, R"({"error":{"code":"token_expired"}})"));
        QCOMPARE(e.code, QStringLiteral("token_expired"));
        QCOMPARE(e.message, QStringLiteral("Session expired. Please sign in again."));
        QCOMPARE(e.statusCode.value_or(0), 401);
        // Although the stored message is English, the French screen gets French: the sentence is
        // chosen from the code at display time, not copied from the message.
        QCOMPARE(failureText(Failure::fromApi(e), BootstrapStrings{true}),
                 QStringLiteral("Session expirée. Veuillez vous reconnecter."));
        // The replaced message itself stays English.
        QCOMPARE(
            ApiException::fromDioError(replyError(401, R"({"error":{"code":"missing_token","message":"x"}})")).message,
            QStringLiteral("Session expired. Please sign in again."));
    }

    // Covers replies whose text, not whose code, reveals a sign-in problem. The message is
    // replaced while the code stays as sent, so "AUTH" remains "AUTH". The sample texts vary in
    // letter case.
    void messagesAboutTheAuthorizationHeaderBecomeSessionExpired_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("header in message")
            << QByteArray(R"({"error":{"code":"AUTH","message":"No Authorization header"}})") << "AUTH"
            << "Session expired. Please sign in again.";
        QTest::newRow("expired in message")
            << QByteArray(R"({"error":{"code":"AUTH","message":"JWT: Token has expired"}})") << "AUTH"
            << "Session expired. Please sign in again.";
        // Here "error" is a plain string instead of an object. There is no code to read, so
        // SERVER_ERROR is filled in, and the string itself is treated as the message.
        QTest::newRow("text error header")
            << QByteArray(R"({"error":"authorization header missing"})") << "SERVER_ERROR"
            << "Session expired. Please sign in again.";
        QTest::newRow("text error invalid") << QByteArray(R"({"error":"Invalid Token"})") << "SERVER_ERROR"
                                            << "Session expired. Please sign in again.";
        // A counterexample: text that does not concern the token or header must pass through
        // unchanged, or useful server messages would be hidden behind the session sentence.
        QTest::newRow("text error other") << QByteArray(R"({"error":"Store closed"})") << "SERVER_ERROR"
                                          << "Store closed";
        QTest::newRow("plain message") << QByteArray(R"({"error":{"code":"X","message":"Nope"}})") << "X"
                                       << "Nope";
    }

    void messagesAboutTheAuthorizationHeaderBecomeSessionExpired()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // The status is 400 on purpose: with 401 the session sentence could come from the status,
        // and the test would not prove that the text was recognised.
        const ApiException e = ApiException::fromDioError(replyError(400, body));
        QCOMPARE(e.code, code);
        QCOMPARE(e.message, message);
        QCOMPARE(e.statusCode.value_or(0), 400);
    }

    // Follows a locked account from the JSON body to the sentence. The counters are read from the
    // error object next to the code, and trimming is checked on the displayed text.
    void accountLockedKeepsCountersAndShowsTrimmedMessage()
    {
        const ApiException e = ApiException::fromDioError(replyError(
            423,
            R"({"error":{"code":"ACCOUNT_LOCKED","message":"  Account locked. Try again in 15 minutes.  ","lockedMinutes":15,"attemptsRemaining":0}})"));
        QCOMPARE(e.code, QStringLiteral("ACCOUNT_LOCKED"));
        QCOMPARE(e.lockedMinutes.value_or(-1), 15);
        // Zero attempts left is a real value. The fallback of -1 separates it from an absent
        // counter: a lost field would give -1 here, not 0.
        QCOMPARE(e.attemptsRemaining.value_or(-1), 0);
        QCOMPARE(failureText(Failure::fromApi(e), BootstrapStrings{false}),
                 QStringLiteral("Account locked. Try again in 15 minutes."));
        // With no counters in the body both must stay empty. Defaulting to 0 would wrongly tell
        // the user that no attempts remain.
        const ApiException noCounters =
            ApiException::fromDioError(replyError(401, R"({"error":{"code":"WRONG_PIN"}})"));
        QVERIFY(!noCounters.lockedMinutes);
        QVERIFY(!noCounters.attemptsRemaining);
    }

    // Servers or proxies in between may answer with a web page. It is not JSON, so replyError()
    // stores it as text, the code becomes SERVER_ERROR and the sentence follows the status: 404 is
    // below 500 and gives couldNotSave(), 502 gives the generic one. The markup must not be shown.
    void htmlBodies()
    {
        const ApiException e404 = ApiException::fromDioError(replyError(404, "<html><body>Not Found</body></html>"));
        QCOMPARE(e404.code, QStringLiteral("SERVER_ERROR"));
        QCOMPARE(e404.statusCode.value_or(0), 404);
        QCOMPARE(failureText(Failure::fromApi(e404), BootstrapStrings{false}), BootstrapStrings{false}.couldNotSave());
        const ApiException e502 = ApiException::fromDioError(replyError(502, "<html><body>Bad Gateway</body></html>"));
        QCOMPARE(e502.statusCode.value_or(0), 502);
        QCOMPARE(failureText(Failure::fromApi(e502), BootstrapStrings{false}),
                 BootstrapStrings{false}.somethingWentWrong());
    }

    // Reduces the transport kinds to three codes. The time-outs share one, a lost connection has
    // its own, and cancel, bad certificate and unknown fall back to SERVER_ERROR.
    void transportKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("connect timeout") << int(ApiErrorKind::connectionTimeout) << "TIMEOUT";
        QTest::newRow("send timeout") << int(ApiErrorKind::sendTimeout) << "TIMEOUT";
        QTest::newRow("receive timeout") << int(ApiErrorKind::receiveTimeout) << "TIMEOUT";
        QTest::newRow("connection error") << int(ApiErrorKind::connectionError) << "CONNECTION_ERROR";
        QTest::newRow("cancel") << int(ApiErrorKind::cancel) << "SERVER_ERROR";
        QTest::newRow("bad certificate") << int(ApiErrorKind::badCertificate) << "SERVER_ERROR";
        QTest::newRow("unknown") << int(ApiErrorKind::unknown) << "SERVER_ERROR";
    }

    void transportKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, code);
        for (bool fr : {false, true}) {
            // This message is worded when the error is converted, before any screen is involved,
            // so it follows the device's language. The session message checked in tokenExpiredBody
            // differs in this: it stays English.
            useLanguage(fr);
            const BootstrapStrings s{fr};
            const ApiException e = ApiException::fromDioError(transportError(ApiErrorKind(kind)));
            QCOMPARE(e.code, code);
            QVERIFY(!e.statusCode);
            if (code == "TIMEOUT")
                QCOMPARE(e.message, s.requestTimedOut());
            else if (code == "CONNECTION_ERROR")
                QCOMPARE(e.message, s.cannotReachServer());
            else
                QCOMPARE(e.message, s.unexpectedError()); // no description of its own
        }
        // When the transport layer does give a description, it is kept as the message instead of
        // the unexpected-error sentence.
        const ApiException described =
            ApiException::fromDioError(transportError(ApiErrorKind::unknown, "Socket closed"));
        QCOMPARE(described.message, QStringLiteral("Socket closed"));
    }

    // Both text forms hold the code and the message but not the status 404. what() must match
    // toString(), so a log shows the same line whichever is used.
    void textForm()
    {
        const ApiException e(QStringLiteral("NOT_FOUND"), QStringLiteral("Gone"), 404);
        QCOMPARE(e.toString(), QStringLiteral("ApiException(NOT_FOUND): Gone"));
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("ApiException(NOT_FOUND): Gone"));
    }

    void briefWordingFollowsTheScreensLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("timeout en") << "TIMEOUT" << false << "No internet connection";
        QTest::newRow("connection fr") << "CONNECTION_ERROR" << true << "Pas de connexion internet";
        QTest::newRow("other en") << "NOT_FOUND" << false << "Something went wrong. Try again";
        QTest::newRow("other fr") << "NOT_FOUND" << true << "Une erreur est survenue. Réessayer";
    }

    void briefWordingFollowsTheScreensLanguage()
    {
        QFETCH(QString, code);
        QFETCH(bool, french);
        QFETCH(QString, sentence);
        useLanguage(!french); // the device language does not matter here
        // Collects reports through a lambda that refers to this local list; cleanup() removes the
        // reporter before another test can run.
        QStringList reported;
        setNonFatalReporter([&](const QString &error, const QString &, const QString &) { reported << error; });
        QCOMPARE(failureText(std::make_exception_ptr(ApiException(code, QStringLiteral("m"))), BootstrapStrings{french},
                             FailureWording::brief),
                 sentence);
        // The brief sentence hides which error occurred, so the details go to the reporter.
        // Exactly one report per wording is expected, and it must contain the code to remain
        // useful.
        QCOMPARE(reported.size(), 1);
        QVERIFY(reported.first().contains(code));
    }

    void briefWordingOfAnythingElse()
    {
        const auto brief = FailureWording::brief;
        QCOMPARE(failureText(std::make_exception_ptr(std::runtime_error("x")), BootstrapStrings{false}, brief),
                 QStringLiteral("Something went wrong. Try again"));
        QCOMPARE(failureText(std::exception_ptr(), BootstrapStrings{true}, brief),
                 QStringLiteral("Une erreur est survenue. Réessayer"));
        // The request error is thrown as it is, without first becoming an ApiException. It still
        // has to be recognised as a time-out, which briefly reads as no connection.
        QCOMPARE(failureText(std::make_exception_ptr(transportError(ApiErrorKind::receiveTimeout)),
                             BootstrapStrings{false}, brief),
                 QStringLiteral("No internet connection"));
    }

    void reportingDoesNothingWithoutAReporterAndNeverFails()
    {
        reportNonFatal(QStringLiteral("Server error 500: /sales")); // no reporter: nothing happens
        QStringList seen;
        // Flattens each report to one string. The trace differs between runs and builds, so just
        // its presence is recorded.
        setNonFatalReporter([&](const QString &error, const QString &stack, const QString &reason) {
            seen << error + "|" + reason + "|" + (stack.isEmpty() ? "no stack" : "stack");
        });
        reportNonFatal(QStringLiteral("boom"), currentStackTrace(), QStringLiteral("why"));
        // Comparing the whole list also proves that the earlier call, made before a reporter was
        // installed, was dropped and not queued for later delivery.
        QCOMPARE(seen, QStringList{"boom|why|stack"});
        // From here on the reporter throws. Both logging overloads, for text and for an exception,
        // must still return normally, as an error in reporting must not replace the failure being
        // handled. There is no comparison: an escaping exception would fail the test.
        setNonFatalReporter(
            [](const QString &, const QString &, const QString &) { throw std::runtime_error("reporter down"); });
        logErrorPrivately(QStringLiteral("ignored"));
        logErrorPrivately(std::make_exception_ptr(std::runtime_error("ignored")));
    }
};

// The test class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it, or its meta-object code would not be linked.
KIVO_TEST_MAIN(TestApiErrors)
#include "tst_api_errors.moc"
