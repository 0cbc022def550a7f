// The assistant orders screen against kivo-backend over real HTTP, shown in a window under
// the offscreen platform with motion on and driven with mouse and key events.
#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/network/api_client.h"
#include "core/storage/secure_storage_service.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_text_field.h"
#include "features/sales/presentation/screens/agent_orders_screen.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/memory_storage.h"
#include "support/temp_env.h"
#include "support/test_main.h"
#include "sync_store.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Builds one order for seeding. The extra fields go in last and insert replaces an existing key,
// so a caller can also override the reference, the status or the default amount of 95000.
QJsonObject order(const QString &reference, const QString &status, const QJsonObject &extra = {})
{
    QJsonObject o{{"reference", reference}, {"status", status}, {"amount", 95000}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Searches the whole subtree under root, not just direct children, and gives null when nothing
// matches. Passing a card instead of the screen limits the search to that card, which matters
// because every card reuses names such as orderStatus.
template <typename T> T *named(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

} // namespace

// init builds a new backend, storage, client, store bloc and seed for each test and each data row,
// so request counts start from zero and no test sees what another one left behind.
class TestAgentOrders : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    std::unique_ptr<BackendFixture> m_backend;
    std::shared_ptr<SecureStorageService> m_storage;
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<MemoryStorage> m_blocStorage;
    std::unique_ptr<StoreBloc> m_stores;
    BackendFixture::Session m_session;
    // Every URL the screen handed to its launcher, in order. Nothing is really opened.
    QList<QUrl> m_opened;
    // The query of each agent-orders request, in order. Its size is how the tests count loads.
    QList<QUrlQuery> m_queries;
    std::unique_ptr<AgentOrdersScreen> m_screen;

    // Shows a new screen and waits for its first load. Whatever that load depends on, such as a
    // forced failure or an empty store list, has to be set up before the call. The fixture keeps
    // ownership: the pointer is good until the next open() or cleanup().
    AgentOrdersScreen *open()
    {
        AgentOrdersScreen::Dependencies deps;
        deps.api = m_api;
        // The session follows the bloc, so the store loaded into m_stores decides which store the
        // screen asks about.
        deps.session = sessionFollowing(*m_stores);
        deps.openUrl = [this](const QUrl &url) {
            m_opened.append(url);
            return true;
        };
        m_screen = std::make_unique<AgentOrdersScreen>(std::move(deps));
        m_screen->resize(480, 900);
        m_screen->show();
        waitLoaded();
        return m_screen.get();
    }

    void waitLoaded()
    {
        // Polls while the event loop runs, so 20 seconds is only the upper limit and a quick reply
        // ends the wait early.
        QTRY_VERIFY_WITH_TIMEOUT(!m_screen->isLoading(), 20000);
        // The list it replaced was handed to deleteLater: gone now, its labels are not counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList shownReferences()
    {
        QStringList refs;
        // findChildren also returns hidden labels, so each one is checked for visibility relative
        // to the screen.
        for (QLabel *label : m_screen->findChildren<QLabel *>(QStringLiteral("orderReference")))
            if (label->isVisibleTo(m_screen.get()))
                refs.append(label->text());
        return refs;
    }

private slots:
    void initTestCase() { ensureTestKeyring(); }

    void init()
    {
        // The tests compare English wording, so the language must not depend on the machine's own
        // settings.
        setDesktopLanguageSource([] { return QStringLiteral("en"); });
        m_boxes = std::make_unique<TempBoxes>();
        m_backend = std::make_unique<BackendFixture>();
        // A random service name keeps these tokens apart from those of another run in the same
        // keyring.
        m_storage = std::make_shared<SecureStorageService>(QStringLiteral("kivo-test-") +
                                                           QUuid::createUuid().toString(QUuid::Id128));
        m_api = std::make_shared<ApiClient>(m_storage, m_backend->baseUrl());
        m_session = m_backend->createSession();
        // Both tokens are awaited so that they are stored before a screen sends its first request.
        awaitTask(m_storage->write(QStringLiteral("access_token"), m_session.accessToken));
        awaitTask(m_storage->write(QStringLiteral("refresh_token"), m_session.refreshToken));
        // The id is captured by value, so the client's source does not refer back to the fixture.
        m_api->setCurrentStoreSource([id = m_session.storeId] { return id; });
        m_queries.clear();
        // Only paths ending in /agent-orders are recorded. Other requests through the same client
        // would otherwise upset the exact counts the tests compare.
        m_api->client().addRequestInterceptor([this](ApiRequestOptions &r) -> QCoro::Task<> {
            if (r.pathText().endsWith(QLatin1String("/agent-orders"))) {
                QUrlQuery q;
                for (const auto &[k, v] : r.query)
                    q.addQueryItem(k, v.toString());
                m_queries.append(q);
            }
            co_return;
        });
        m_blocStorage = std::make_shared<MemoryStorage>();
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_blocStorage);
        StoreModel store;
        store.id = m_session.storeId;
        store.name = QStringLiteral("Boutique Awa");
        store.currency = QStringLiteral("XAF");
        store.role = QStringLiteral("owner");
        awaitTask(m_stores->add(LoadStores{{store}}));
        m_opened.clear();
        // Each order covers a different case: a full held one, where 90000 payout and 5000
        // commission add up to the 95000 amount, a collected one with no buyer name and a zero
        // payout, a disputed one with default fields only, and one whose status has no label. The
        // counts and texts below depend on this seed.
        seedAgentOrders(m_backend->server(), m_session.storeId,
                        {order("KIVO-7Q4K", "held",
                               {{"buyerName", "Awa"},
                                {"buyerPhone", "+237 677 00 11 22"},
                                {"model", "Galaxy A14"},
                                {"variantLabel", "128 GB"},
                                {"shopPayout", 90000},
                                {"commissionAmount", 5000},
                                {"paidAt", "2026-03-02T10:15:00.000Z"},
                                {"expiresAt", "2026-03-09T10:15:00.000Z"}}),
                         order("KIVO-AB12", "released",
                               {{"buyerPhone", "699 11 22 33"},
                                {"collectedAt", "2026-03-03T09:00:00.000Z"},
                                {"expiresAt", "2026-03-09T10:15:00.000Z"},
                                {"shopPayout", 0}}),
                         order("KIVO-ZZ99", "disputed"), order("KIVO-XX01", "lost_in_post")});
    }

    // Takes things down in reverse order of use: the screen follows the bloc and holds the client,
    // so it goes first. The stored tokens are cleared while the storage still exists, and the null
    // check covers an init that stopped before creating it.
    void cleanup()
    {
        m_screen.reset();
        m_stores.reset();
        m_api.reset();
        if (m_storage)
            awaitTask(m_storage->clearAll());
        m_storage.reset();
        m_backend.reset();
        m_boxes.reset();
        setDesktopLanguageSource({});
    }

    void listsEveryOrderWithNoStatusForAll()
    {
        AgentOrdersScreen *screen = open();
        QCOMPARE(m_queries.size(), 1);
        // "All" is expressed by leaving the parameter out, not by sending an empty status.
        QVERIFY(!m_queries.first().hasQueryItem("status"));
        QVERIFY(!m_queries.first().hasQueryItem("reference"));
        QCOMPARE(screen->orders().size(), 4);
        QTRY_COMPARE(shownReferences().size(), 4);
        QVERIFY(named<QLabel>(screen, "ordersIntro"));

        const QDir folder(QDir::currentPath() + "/screenshots/40");
        // save() does not create missing folders, so the path is made first.
        QDir().mkpath(folder.path());
        QVERIFY(waitAtRest(screen)); // the entrance and the chips settle
        QVERIFY(screen->grab().save(folder.filePath("agent_orders.png")));
    }

    // The counts follow the seed in init: one held order, one released, and none awaiting payment,
    // which makes the last row the empty case.
    void aChipFiltersByStatus_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("count");
        QTest::newRow("held") << "chip_held"
                              << "held" << 1;
        QTest::newRow("released") << "chip_released"
                                  << "released" << 1;
        QTest::newRow("awaiting payment") << "chip_awaiting_payment"
                                          << "awaiting_payment" << 0;
    }
    void aChipFiltersByStatus()
    {
        QFETCH(QString, chip);
        QFETCH(QString, status);
        QFETCH(int, count);
        AgentOrdersScreen *screen = open();
        auto *button = named<KivoFilterChip>(screen, chip);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        waitLoaded();
        // One request came from open() and the second from the click.
        QTRY_COMPARE(m_queries.size(), 2);
        QCOMPARE(m_queries.last().queryItemValue("status"), status);
        QCOMPARE(screen->orders().size(), count);
        QVERIFY(button->isSelected());
        if (count == 0)
            QVERIFY(named<KivoEmptyState>(screen, "ordersEmpty"));
    }

    void aReferenceIsTrimmedAndSearched()
    {
        AgentOrdersScreen *screen = open();
        QLineEdit *line = screen->referenceField()->lineEdit();
        QVERIFY(line);
        line->setFocus();
        QTest::keyClicks(line, "  kivo-7q4k  ");
        // The field is trimmed but not upper-cased, so the lower-case text is what gets sent, and
        // it still has to find KIVO-7Q4K.
        QCOMPARE(screen->reference(), QStringLiteral("kivo-7q4k"));
        QCOMPARE(m_queries.size(), 1); // typing alone loads nothing
        QTest::keyClick(line, Qt::Key_Return);
        waitLoaded();
        QTRY_COMPARE(m_queries.size(), 2);
        QCOMPARE(m_queries.last().queryItemValue("reference"), QStringLiteral("kivo-7q4k"));
        QTRY_COMPARE(shownReferences(), QStringList{"KIVO-7Q4K"});

        // Without this the new keys would be added to the earlier reference.
        line->clear();
        QTest::keyClicks(line, "KIVO-NONE");
        QTest::keyClick(line, Qt::Key_Return);
        waitLoaded();
        // A search without a hit has its own empty state, distinct from the ordersEmpty shown for
        // a chip with no orders.
        QTRY_VERIFY(named<KivoEmptyState>(screen, "ordersNoMatch"));
    }

    void theCardShowsWhatTheOrderHas()
    {
        AgentOrdersScreen *screen = open();
        QWidget *held = named<QWidget>(screen, "order_KIVO-7Q4K");
        QVERIFY(held);
        // The model and variant label are joined with a space.
        QCOMPARE(named<QLabel>(held, "orderDevice")->text(), QStringLiteral("Galaxy A14 128 GB"));
        QVERIFY(named<QLabel>(held, "orderPayout")->text().startsWith("You receive "));
        QVERIFY(named<QLabel>(held, "orderCommission")->text().endsWith(" is the Kivo commission on this sale."));
        QCOMPARE(named<QLabel>(held, "orderBuyer")->text(), QStringLiteral("Awa · +237 677 00 11 22"));
        QVERIFY(named<QLabel>(held, "orderPaid")->text().startsWith("Paid "));
        QVERIFY(named<QLabel>(held, "orderHolds"));
        QCOMPARE(named<KivoTag>(held, "orderStatus")->label(), QStringLiteral("Paid, awaiting collection"));

        QWidget *released = named<QWidget>(screen, "order_KIVO-AB12");
        QVERIFY(named<QLabel>(released, "orderCollected"));
        QVERIFY(!named<QLabel>(released, "orderHolds")); // collected: no holding line
        // The seeded payout is 0, and a zero amount gives no payout line.
        QVERIFY(!named<QLabel>(released, "orderPayout"));
        // With no buyer name the phone stands alone, without the separator dot.
        QCOMPARE(named<QLabel>(released, "orderBuyer")->text(), QStringLiteral("699 11 22 33"));

        auto *disputed = named<KivoTag>(named<QWidget>(screen, "order_KIVO-ZZ99"), "orderStatus");
        QCOMPARE(disputed->label(), QStringLiteral("Disputed"));
        // Disputed has its own label but shares its colour with refunded.
        QCOMPARE(disputed->color(), AgentOrdersScreen::statusColour("refunded"));
        auto *unknown = named<KivoTag>(named<QWidget>(screen, "order_KIVO-XX01"), "orderStatus");
        // A status the screen does not know is shown as the backend sent it.
        QCOMPARE(unknown->label(), QStringLiteral("lost_in_post"));
        // This order was seeded without a phone, so there is nobody to call.
        QVERIFY(!named<KivoButton>(named<QWidget>(screen, "order_KIVO-ZZ99"), "callBuyer"));
    }

    void callingTheBuyerGoesThroughTheLauncher()
    {
        AgentOrdersScreen *screen = open();
        auto *call = named<KivoButton>(named<QWidget>(screen, "order_KIVO-7Q4K"), "callBuyer");
        QVERIFY(call);
        QTest::mouseClick(call, Qt::LeftButton);
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toString(), QStringLiteral("tel:+237677001122"));
        // only digits and a leading "+" reach the link
        screen->callBuyer(QStringLiteral("677;rm -rf 11"));
        // The letters, spaces, semicolon and hyphen are dropped: 677 and 11 remain and join into
        // 67711.
        QCOMPARE(m_opened.last().toString(), QStringLiteral("tel:67711"));
        screen->callBuyer(QStringLiteral("no digits"));
        // With no digits left the launcher is not called, so the count stays at the two earlier
        // links.
        QCOMPARE(m_opened.size(), 2);
    }

    void aFailureOffersTryAgain()
    {
        // Set before open() so that the first load is the one that fails. The retry must then get
        // through to the seeded orders.
        m_backend->failWith(QStringLiteral("/stores/%1/agent-orders").arg(m_session.storeId), 500, "{}",
                            "application/json", 1);
        AgentOrdersScreen *screen = open();
        QVERIFY(screen->hasFailed());
        auto *failed = named<KivoEmptyState>(screen, "ordersFailed");
        QVERIFY(failed);
        QVERIFY(failed->actionButton());
        QTest::mouseClick(failed->actionButton(), Qt::LeftButton);
        waitLoaded();
        QTRY_VERIFY(!screen->hasFailed());
        QCOMPARE(screen->orders().size(), 4);
    }

    void noStoreAsksNothing()
    {
        // Replaces the store that init loaded. The client's own store source still returns an id,
        // so it is the empty session that keeps the screen from asking.
        awaitTask(m_stores->add(LoadStores{{}}));
        AgentOrdersScreen *screen = open();
        QVERIFY(m_queries.isEmpty());
        QVERIFY(named<KivoEmptyState>(screen, "ordersEmpty"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
KIVO_TEST_MAIN(TestAgentOrders)
#include "tst_agent_orders.moc"
