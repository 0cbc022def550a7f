/*
 * Checks how the store list and the current store behave as events are handled, with real storage
 * and a local backend rather than mocks. Qt Test runs the private slots as cases, and each case
 * body builds its own Env, so no boxes, database or keyring entries pass from one to the next. A
 * case sends events to the bloc, waits for each to finish, then compares the bloc's state with
 * what reached the settings box, the keyring, the store cache and the sync_queue table. Cases that
 * need the server must call signIn before their first request.
 */
#include "account_store.h"
#include "app/app_services.h"
#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/receipt_template_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/hive_cache.h"
#include "core/storage/hive_store_cache.h"
#include "core/storage/secure_storage_service.h"
#include "features/dashboard/data/store_repository.h"
#include "support/backend_fixture.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUuid>

// StoreBloc and StoreRepository against kivo-backend: the list, the current store that
// survives restarts, queued currency edits laid over later lists, and the REST client's
// "X-Store-Id".
class TestStoreBloc : public QObject {
    Q_OBJECT

    struct Env {
        // Members are built from top to bottom and destroyed in reverse, so the order matters: the
        // bloc goes first, then the repository, client and database, and the boxes and backend
        // they work on go last.
        BackendFixture backend;
        TempBoxes boxes;
        // A random service name gives each Env its own keyring entries, so tokens or a current
        // store id left by another run cannot be picked up here.
        std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(
            QStringLiteral("kivo-test-") + QUuid::createUuid().toString(QUuid::Id128));
        std::shared_ptr<AppDatabase> database;
        std::shared_ptr<ApiClient> api;
        std::shared_ptr<StoreRepository> repository;
        std::unique_ptr<StoreBloc> bloc;
        QString ownerId;
        QStringList storeIds;

        Env()
        {
            BoxStore::open(CacheKeys::appCacheBox);
            database = std::make_shared<AppDatabase>(QDir(boxes.path()).filePath(QStringLiteral("kivo_app.sqlite")));
            api = std::make_shared<ApiClient>(storage, backend.baseUrl());
            // A lambda cannot capture a member by name, so a local copy of the shared_ptr is
            // captured. The repository's getter then shares ownership of the database and does not
            // depend on the address of this Env.
            auto db = database;
            repository = std::make_shared<StoreRepository>(api, [db] { return db; });
            makeBloc();
        }
        // The keyring is outside the temporary folder, so its entries have to be cleared by hand.
        // A destructor is noexcept by default and an escaping exception would end the whole test
        // run, so a failed cleanup is swallowed.
        ~Env()
        {
            try {
                awaitTask(storage->clearAll());
            } catch (...) {
            }
        }
        // Also called in the middle of a test to imitate a restart: the holder is replaced while
        // the boxes, keyring and database stay. The client is bound again after the assignment, so
        // that it takes the store id from the new bloc and not from the one just destroyed.
        void makeBloc()
        {
            auto db = database;
            bloc = std::make_unique<StoreBloc>(repository, storage, [db] { return db; });
            provideCurrentStoreTo(*api, sessionOfStores(*bloc));
        }
        // Creates the owner and the stores directly on the backend, without going through the
        // repository. Ids are appended in the order of the names, so storeIds.at(1) belongs to the
        // second name. The tokens go into the same storage object that the ApiClient was given,
        // which is how later requests are signed in.
        void signIn(const QStringList &names, const QJsonObject &details = {})
        {
            const auto owner = backend.seedOwner(QStringLiteral("+237650000001"), QStringLiteral("1234"), {});
            ownerId = owner.userId;
            for (const QString &n : names)
                storeIds << BackendAccounts::createStore(backend.server(), ownerId, n, details);
            const auto tokens = BackendAccounts::issueTokens(backend.server(), ownerId);
            awaitTask(storage->write(QStringLiteral("access_token"), tokens.accessToken));
            awaitTask(storage->write(QStringLiteral("refresh_token"), tokens.refreshToken));
        }
        // Dereferences the result without a check, so use it only where the request is expected to
        // succeed; cases about failures call the repository directly.
        QList<StoreModel> serverStores() { return *awaitTask(repository->getMyStores()); }
        // Waits until the bloc has finished the event, including its storage writes and requests,
        // so the checks that follow see the final state.
        void send(StoreEvent e) { awaitTask(bloc->add(std::move(e))); }
        QString currentId() const
        {
            // An empty string means that no store is current, which lets a comparison fail cleanly
            // instead of dereferencing nothing.
            const auto c = bloc->state().currentStore();
            return c ? c->id : QString();
        }
        // Reads the keyring copy of the current store's id, while settingsLastActive reads the
        // copy in the settings box. They are kept apart because the cases check that both are
        // written.
        QString storedCurrent()
        {
            return awaitTask(storage->read(QStringLiteral("current_store_id"))).value_or(QString());
        }
        QString settingsLastActive()
        {
            return BoxStore::open(QStringLiteral("settings")).get(QStringLiteral("last_active_store_id")).toString();
        }
    };

    // Leaves address and businessType at the model's defaults; later cases count on these being no
    // address and "retail".
    static StoreModel store(const QString &id, const QString &currency = QStringLiteral("XAF"))
    {
        StoreModel s;
        s.id = id;
        s.name = QStringLiteral("Store ") + id;
        s.currency = currency;
        s.role = QStringLiteral("owner");
        return s;
    }

private slots:
    void loadStoresPicksTheRememberedStoreElseTheFirst()
    {
        Env env;
        // An empty list still counts as loaded, with no current store, and must not write a
        // remembered id.
        env.send(LoadStores{{}});
        QCOMPARE(env.bloc->state(), StoreState(StoreLoaded{{}, std::nullopt}));
        QVERIFY(!BoxStore::open(QStringLiteral("settings")).contains(QStringLiteral("last_active_store_id")));

        // Nothing is remembered yet, so the first store is chosen and its id is written to both
        // the settings box and the keyring.
        env.send(LoadStores{{store(QStringLiteral("a")), store(QStringLiteral("b"))}});
        QCOMPARE(env.currentId(), QStringLiteral("a"));
        QCOMPARE(env.settingsLastActive(), QStringLiteral("a"));
        QCOMPARE(env.storedCurrent(), QStringLiteral("a"));

        // Only the settings box is changed here; the keyring still holds "a". Getting "b" from the
        // next load shows that the settings box decides which store is remembered.
        BoxStore::open(QStringLiteral("settings")).put(QStringLiteral("last_active_store_id"), QStringLiteral("b"));
        env.send(LoadStores{{store(QStringLiteral("a")), store(QStringLiteral("b"))}});
        QCOMPARE(env.currentId(), QStringLiteral("b"));

        // A remembered store that is not in the new list: the first store, remembered.
        env.send(LoadStores{{store(QStringLiteral("c")), store(QStringLiteral("d"))}});
        QCOMPARE(env.currentId(), QStringLiteral("c"));
        QCOMPARE(env.settingsLastActive(), QStringLiteral("c"));
    }

    void switchingToAnUnknownStoreDoesNothing()
    {
        Env env;
        QSignalSpy spy(env.bloc.get(), &StateHolderBase::stateChanged);
        env.send(SwitchStore{QStringLiteral("a")}); // StoreInitial
        QCOMPARE(spy.count(), 0);
        env.send(LoadStores{{store(QStringLiteral("a")), store(QStringLiteral("b"))}});
        // The load itself emits changes, so the count is cleared first; otherwise the zero
        // expected below would not be about the switch.
        spy.clear();
        env.send(SwitchStore{QStringLiteral("zzz")});
        QCOMPARE(spy.count(), 0);
        QCOMPARE(env.currentId(), QStringLiteral("a"));
        QCOMPARE(env.storedCurrent(), QStringLiteral("a"));
    }

    void switchingPassesThroughSwitchingAndSurvivesARestart()
    {
        Env env;
        env.signIn({QStringLiteral("One"), QStringLiteral("Two")});
        env.send(LoadStores{env.serverStores()});
        QCOMPARE(env.currentId(), env.storeIds.at(0));

        QList<StoreState> seen;
        // The bloc is its own context object, so this connection ends when makeBloc replaces it,
        // and the list records only the states of the first run.
        env.bloc->connectState(env.bloc.get(), [&seen](const StoreState &s) { seen.append(s); });
        // While the switch is saved, requests still name the previous store.
        QString headerDuringSwitch;
        // Reads the current store at the moment StoreSwitching is announced, and keeps only the
        // first value. After send returns, the state has already moved on and this could no longer
        // be seen.
        QObject::connect(env.bloc.get(), &StateHolderBase::stateChanged, env.bloc.get(), [&] {
            if (env.bloc->state().is<StoreSwitching>() && headerDuringSwitch.isEmpty())
                headerDuringSwitch = env.currentId();
        });
        env.send(SwitchStore{env.storeIds.at(1)});
        // Exactly two states: StoreSwitching with the target id, then the loaded state with the
        // new current store.
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.at(0).is<StoreSwitching>());
        QCOMPARE(seen.at(0).as<StoreSwitching>()->targetStoreId, env.storeIds.at(1));
        QCOMPARE(headerDuringSwitch, env.storeIds.at(0));
        QCOMPARE(env.currentId(), env.storeIds.at(1));
        QCOMPARE(env.storedCurrent(), env.storeIds.at(1));
        QCOMPARE(HiveStoreCache::getLastActiveStoreId().value_or(QString()), env.storeIds.at(1));

        // The REST client sends the current store.
        const ApiResponse echo = awaitTask(env.api->client().get(QStringLiteral("/secure/echo")));
        // The echo route returns the headers the backend received, so this checks what was really
        // sent rather than what the client meant to send. The names come back in lower case.
        QCOMPARE(echo.payload()
                     .toObject()
                     .value(QStringLiteral("headers"))
                     .toObject()
                     .value(QStringLiteral("x-store-id"))
                     .toString(),
                 env.storeIds.at(1));

        // A new run (a new holder, the same boxes) comes back to the chosen store.
        env.makeBloc();
        // The new bloc starts without stores, so the second store can only be chosen from what the
        // first run saved; without that, the first store in the list would win.
        env.send(LoadStores{env.serverStores()});
        QCOMPARE(env.currentId(), env.storeIds.at(1));
    }

    void aQueuedCurrencyChangeStaysOverALaterList()
    {
        Env env;
        env.signIn({QStringLiteral("One"), QStringLiteral("Two")});
        env.send(LoadStores{env.serverStores()});
        // Change the store that is not current: the list changes, the current store does not.
        const StoreModel currentBefore = *env.bloc->state().currentStore();
        // The edit shows at once in the state and in the cache, before any upload.
        env.send(UpdateStoreCurrency{env.storeIds.at(1), QStringLiteral("NGN")});
        QCOMPARE(*env.bloc->state().currentStore(), currentBefore);
        QCOMPARE(env.bloc->state().stores().at(1).currency, QStringLiteral("NGN"));
        QCOMPARE(HiveStoreCache::getStores().at(1).currency, QStringLiteral("NGN"));
        env.send(UpdateStoreCurrency{env.storeIds.at(1), QStringLiteral("GHS")});

        // One queued row per store, carrying the later currency.
        const auto rows = RawSql(*env.database).select(QStringLiteral("SELECT * FROM sync_queue"));
        // The row id is built from the store id, so a second edit of the same store takes the
        // place of the first. NGN followed by GHS leaves one row with GHS, and the upload never
        // sends the outdated value.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("id")).toString(),
                 QStringLiteral("store_settings_") + env.storeIds.at(1));
        QCOMPARE(rows.first().value(QStringLiteral("entity_type")).toString(), QStringLiteral("store_settings"));
        QCOMPARE(rows.first().value(QStringLiteral("operation")).toString(), QStringLiteral("update"));
        QCOMPARE(rows.first().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        const QJsonObject payload =
            QJsonDocument::fromJson(rows.first().value(QStringLiteral("payload")).toString().toUtf8()).object();
        // Compares the whole object, so an extra key in the payload would fail as well.
        QCOMPARE(payload, QJsonObject({{QStringLiteral("storeId"), env.storeIds.at(1)},
                                       {QStringLiteral("currency"), QStringLiteral("GHS")}}));

        // The server still says XAF; the queued edit stays laid over the list.
        const QList<StoreModel> fromServer = env.serverStores();
        // Confirms that nothing was uploaded in between; if the server already said GHS, the check
        // after the load would prove nothing.
        QCOMPARE(fromServer.at(1).currency, QStringLiteral("XAF"));
        env.send(LoadStores{fromServer});
        QCOMPARE(env.bloc->state().stores().at(1).currency, QStringLiteral("GHS"));
        QCOMPARE(env.bloc->state().stores().at(0).currency, QStringLiteral("XAF"));
        // Also through a full fetch.
        env.send(FetchStores{});
        QCOMPARE(env.bloc->state().stores().at(1).currency, QStringLiteral("GHS"));
    }

    // A list the server made before an edit reached it (a profile or store refresh under way
    // while the edit was made and uploaded, its queued row already gone) does not undo the
    // edit; a list asked for after the edit is taken as it is.
    void aListAskedBeforeAnEditDoesNotUndoIt()
    {
        Env env;
        StoreModel a = store(QStringLiteral("a"));
        a.address = QStringLiteral("Rue 1");
        env.send(LoadStores{{a, store(QStringLiteral("b"))}});
        // settingsEdits grows with edits, so a value read when a list is requested marks which
        // edits that list cannot know about. It is handed back with the list as the second field
        // of LoadStores.
        const quint64 askedBefore = env.bloc->settingsEdits();
        env.send(UpdateStoreCurrency{QStringLiteral("a"), QStringLiteral("EUR")});
        env.send(UpdateStoreBusinessType{QStringLiteral("a"), QStringLiteral("service")});
        env.send(UpdateStoreAddress{QStringLiteral("a"), QStringLiteral("Rue 2")});
        QVERIFY(env.bloc->settingsEdits() > askedBefore);
        // With the row gone, the queue can no longer lay the edit over the list, so only the
        // comparison with askedBefore can keep the edited values.
        RawSql(*env.database).execute(QStringLiteral("DELETE FROM sync_queue")); // uploaded

        StoreModel staleA = store(QStringLiteral("a"));
        staleA.name = QStringLiteral("Renamed on the server");
        staleA.address = QStringLiteral("Rue 1");
        // The list is merged field by field: the three edited fields of "a" are kept, while its
        // new name and the currency of "b" come from the list.
        env.send(LoadStores{{staleA, store(QStringLiteral("b"), QStringLiteral("NGN"))}, askedBefore});
        const StoreModel kept = *env.bloc->state().currentStore();
        QCOMPARE(kept.currency, QStringLiteral("EUR"));
        QCOMPARE(kept.businessType, QStringLiteral("service"));
        QCOMPARE(kept.address.value_or(QString()), QStringLiteral("Rue 2"));
        QCOMPARE(kept.name, QStringLiteral("Renamed on the server"));               // the rest is the server's
        QCOMPARE(env.bloc->state().stores().at(1).currency, QStringLiteral("NGN")); // not edited here

        // Asked for after the edits: the server's values (it refused them, say) stand.
        env.send(LoadStores{{staleA, store(QStringLiteral("b"))}, env.bloc->settingsEdits()});
        QCOMPARE(env.bloc->state().currentStore()->currency, QStringLiteral("XAF"));
        QCOMPARE(env.bloc->state().currentStore()->address.value_or(QString()), QStringLiteral("Rue 1"));
        // A list loaded without saying when it was asked for is taken as it is, as before.
        env.send(UpdateStoreCurrency{QStringLiteral("a"), QStringLiteral("GHS")});
        // The row is removed again, because a queued GHS would otherwise be laid over the list
        // whether or not a count was given.
        RawSql(*env.database).execute(QStringLiteral("DELETE FROM sync_queue"));
        env.send(LoadStores{{staleA, store(QStringLiteral("b"))}});
        QCOMPARE(env.bloc->state().currentStore()->currency, QStringLiteral("XAF"));
    }

    // An edit made while a load, a switch or a new store waits on the keyring (the current
    // store's id is written there first) stays: the list they show when done has it.
    void anEditMadeWhileTheCurrentStoreIsStoredStays_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("edit");
        for (const char *during : {"load", "switch", "add"})
            for (const char *edit : {"businessType", "currency", "address"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(during), QLatin1String(edit))))
                    << QString::fromLatin1(during) << QString::fromLatin1(edit);
    }
    void anEditMadeWhileTheCurrentStoreIsStoredStays()
    {
        QFETCH(QString, during);
        QFETCH(QString, edit);
        Env env;
        const QList<StoreModel> list{store(QStringLiteral("a")), store(QStringLiteral("b"))};
        env.send(LoadStores{list});
        // For a load or a switch, the edit hits "b", the store about to become current, so both
        // the list and the current store must carry it. For an add, "c" becomes current and the
        // edit hits "a", which is only in the list.
        const QString target = during == QLatin1String("add") ? QStringLiteral("a") : QStringLiteral("b");
        StoreEvent slow = LoadStores{list};
        if (during == QLatin1String("switch"))
            slow = SwitchStore{QStringLiteral("b")};
        else if (during == QLatin1String("add"))
            slow = AddStore{store(QStringLiteral("c"))};
        else
            BoxStore::open(QStringLiteral("settings")).put(QStringLiteral("last_active_store_id"), QStringLiteral("b"));

        // The task is kept instead of awaited: the handler runs up to its first wait and stops
        // there, which leaves room to send the edit in the middle of it.
        QCoro::Task<> waiting = env.bloc->add(std::move(slow));
        // Guards the test itself. If the event had already finished, the edit would simply come
        // after it and the overlap would not be tested.
        QVERIFY(!waiting.isReady()); // the keyring answers later
        if (edit == QLatin1String("businessType"))
            env.send(UpdateStoreBusinessType{target, QStringLiteral("service")});
        else if (edit == QLatin1String("currency"))
            env.send(UpdateStoreCurrency{target, QStringLiteral("EUR")});
        else
            env.send(UpdateStoreAddress{target, QStringLiteral("Rue 9")});
        awaitTask(std::move(waiting));

        QVERIFY(env.bloc->state().is<StoreLoaded>());
        const auto findStore = [&](const QString &id) -> std::optional<StoreModel> {
            for (const StoreModel &s : env.bloc->state().stores())
                if (s.id == id)
                    return s;
            return std::nullopt;
        };
        const std::optional<StoreModel> edited = findStore(target);
        QVERIFY(edited);
        // All three fields are checked for each kind of edit, so a fix-up that keeps the edited
        // field but disturbs another one fails too. For "currency", the type must still be
        // "retail" and the address empty.
        QCOMPARE(edited->businessType,
                 edit == QLatin1String("businessType") ? QStringLiteral("service") : QStringLiteral("retail"));
        QCOMPARE(edited->currency, edit == QLatin1String("currency") ? QStringLiteral("EUR") : QStringLiteral("XAF"));
        QCOMPARE(edited->address.value_or(QString()),
                 edit == QLatin1String("address") ? QStringLiteral("Rue 9") : QString());
        // The current store is the one the event chose, as it is in the list.
        const QString chosen = during == QLatin1String("add") ? QStringLiteral("c") : QStringLiteral("b");
        QCOMPARE(env.currentId(), chosen);
        // The current store and its entry in the list must be equal in every compared field; an
        // edit applied to only one of them would show up here.
        QCOMPARE(*env.bloc->state().currentStore(), *findStore(chosen));
    }

    void addressAndBusinessTypeEdits()
    {
        Env env;
        StoreModel a = store(QStringLiteral("a"));
        a.address = QStringLiteral("Rue 1");
        env.send(LoadStores{{a, store(QStringLiteral("b"))}});
        env.send(UpdateStoreAddress{QStringLiteral("a"), QStringLiteral("Rue 2")});
        QCOMPARE(env.bloc->state().currentStore()->address.value_or(QString()), QStringLiteral("Rue 2"));
        // A cleared address (none, or an empty text) clears it, in the state and the cache.
        env.send(UpdateStoreAddress{QStringLiteral("a"), std::nullopt});
        QCOMPARE(env.bloc->state().currentStore()->address, std::optional<QString>());
        QCOMPARE(HiveStoreCache::getStores().at(0).address, std::optional<QString>());
        env.send(UpdateStoreAddress{QStringLiteral("a"), QStringLiteral("Rue 3")});
        // Text made only of spaces counts as empty. "Rue 3" is set first so that there is an
        // address to clear.
        env.send(UpdateStoreAddress{QStringLiteral("a"), QStringLiteral("  ")});
        QCOMPARE(env.bloc->state().currentStore()->address, std::optional<QString>());
        QCOMPARE(HiveStoreCache::getStores().at(0).address, std::optional<QString>());
        env.send(UpdateStoreBusinessType{QStringLiteral("b"), QStringLiteral("service")});
        QCOMPARE(env.bloc->state().stores().at(1).businessType, QStringLiteral("service"));
        QCOMPARE(HiveStoreCache::getStores().at(1).businessType, QStringLiteral("service"));
        // Unlike a currency change, edits of the address and business type put no row in
        // sync_queue.
        QVERIFY(RawSql(*env.database).select(QStringLiteral("SELECT * FROM sync_queue")).isEmpty());
    }

    void addStoreMakesItCurrent()
    {
        Env env;
        env.signIn({QStringLiteral("One")});
        env.send(AddStore{store(QStringLiteral("x"))}); // not loaded yet: nothing
        QVERIFY(env.bloc->state().is<StoreInitial>());
        env.send(LoadStores{env.serverStores()});
        // The repository only creates the store on the server; the bloc learns of it through the
        // AddStore event sent below.
        const auto created = awaitTask(env.repository->createStore(QStringLiteral("grocery"), QStringLiteral("Yaoundé"),
                                                                   QStringLiteral("Second")));
        QVERIFY(created);
        QCOMPARE(created->city, QStringLiteral("Yaoundé"));
        // The created store joins the end of the work started by the load: one store becomes two,
        // and the new id is saved in the keyring, the settings box and the cache as for a switch.
        env.send(AddStore{*created});
        QCOMPARE(env.bloc->state().stores().size(), 2);
        QCOMPARE(env.currentId(), created->id);
        QCOMPARE(env.storedCurrent(), created->id);
        QCOMPARE(env.settingsLastActive(), created->id);
        QCOMPARE(HiveStoreCache::getStores().size(), 2);
    }

    void fetchFailuresShowOnlyBeforeAList()
    {
        Env env;
        env.signIn({QStringLiteral("One")});
        // The last argument limits the failure to one request, so the next fetch reaches the real
        // route and succeeds.
        env.backend.failWith(QStringLiteral("/stores/mine"), 500,
                             R"({"error":{"code":"SERVER_ERROR","message":"boom"}})", "application/json", 1);
        env.send(FetchStores{});
        // A copy is kept because as() returns a pointer into the state, and the copy keeps what it
        // points to alive for the checks below.
        const StoreState state = env.bloc->state();
        const auto *failed = state.as<StoreError>();
        QVERIFY(failed);
        QVERIFY(failed->failure.kind == FailureKind::server);
        QCOMPARE(failureText(failed->failure, BootstrapStrings{false}), BootstrapStrings{false}.somethingWentWrong());
        env.send(FetchStores{});
        QCOMPARE(env.bloc->state().stores().size(), 1);
        // A 200 status whose body is not JSON, as a maintenance page might answer. The list loaded
        // before must stay in place.
        env.backend.failWith(QStringLiteral("/stores/mine"), 200, "<html>maintenance</html>", "text/html", 1);
        env.send(FetchStores{});
        QCOMPARE(env.bloc->state().stores().size(), 1); // a loaded list is never replaced by an error
    }

    void cacheFirstThenTheServer()
    {
        Env env;
        env.signIn({QStringLiteral("One"), QStringLiteral("Two")});
        // Fills the cache directly, as an earlier run would have, with a store the server does not
        // know.
        HiveStoreCache::saveStores({store(QStringLiteral("cached"))});
        HiveStoreCache::saveLastActiveStoreId(QStringLiteral("cached"));
        QList<StoreState> seen;
        env.bloc->connectState(env.bloc.get(), [&seen](const StoreState &s) { seen.append(s); });
        env.send(LoadStoresFromCache{});
        // One event gives two states: first the cached list, shown without waiting for the server,
        // then the server's list. The remembered "cached" is missing from the second, so the
        // choice falls back to the first store, and the cache is overwritten with the server's
        // two.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.first().currentStore()->id, QStringLiteral("cached"));
        QCOMPARE(env.bloc->state().stores().size(), 2);
        QCOMPARE(env.currentId(), env.storeIds.at(0)); // "cached" is not on the server
        QCOMPARE(HiveStoreCache::getStores().size(), 2);
    }

    void repositoryShapes()
    {
        Env env;
        env.signIn({QStringLiteral("One")},
                   QJsonObject{{QStringLiteral("receiptTemplate"),
                                QJsonObject{{QStringLiteral("footer"), QStringLiteral("Merci")}}}});
        // This store is created outside signIn, so its id is not in storeIds; its empty layout is
        // there to show that no row is saved for it.
        BackendAccounts::createStore(env.backend.server(), env.ownerId, QStringLiteral("Plain"),
                                     QJsonObject{{QStringLiteral("receiptTemplate"), QJsonObject{}}});
        const auto list = awaitTask(env.repository->getMyStores());
        // The result is tested before its size is read, since a failed fetch has no list to ask.
        QVERIFY(list && list->size() == 2);
        // Only the non-empty receipt layout is saved locally.
        const auto rows =
            RawSql(*env.database).select(QStringLiteral("SELECT store_id, template_json FROM receipt_templates"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("store_id")).toString(), env.storeIds.at(0));

        // A layout edited here and waiting for upload is not overwritten by the server's;
        // once it is sent, the server's layout comes in again.
        const QString mine = QStringLiteral("{\"footer\":\"Mine\"}");
        env.database->receiptTemplates().saveReceiptTemplate(env.storeIds.at(0), mine);
        // The waiting row for this store is what protects the local layout during the next fetch.
        // Once it is deleted further down, the same fetch replaces "Mine" with the server's
        // "Merci".
        enqueueChange(*env.database,
                      {QStringLiteral("receipt_template"), QStringLiteral("update"), env.storeIds.at(0),
                       queuePayload({{QStringLiteral("storeId"), env.storeIds.at(0)}}), QueueRowKey::entity});
        QVERIFY(awaitTask(env.repository->getMyStores()));
        QCOMPARE(env.database->receiptTemplates().loadReceiptTemplate(env.storeIds.at(0)),
                 std::optional<QString>(mine));
        RawSql(*env.database).execute(QStringLiteral("DELETE FROM sync_queue"));
        QVERIFY(awaitTask(env.repository->getMyStores()));
        QCOMPARE(env.database->receiptTemplates().loadReceiptTemplate(env.storeIds.at(0)),
                 std::optional<QString>(QStringLiteral("{\"footer\":\"Merci\"}")));

        // A success status with a body that holds no store object. It must come back as an error
        // with its own reason, not as an empty store.
        env.backend.failWith(QStringLiteral("/stores"), 201, R"({"data":[1]})", "application/json", 1);
        const auto odd =
            awaitTask(env.repository->createStore(QStringLiteral("general"), QString(), QStringLiteral("X")));
        QVERIFY(!odd);
        QCOMPARE(odd.error().reason, QLatin1String(StoreRepository::invalidCreateResponse));

        // The answer is a success but leaves out the business type, so the value that was asked
        // for is returned. The override covers one request; the address calls after it reach the
        // real route.
        env.backend.failWith(QStringLiteral("/stores/") + env.storeIds.at(0), 200, R"({"data":{}})", "application/json",
                             1);
        const auto type = awaitTask(env.repository->updateBusinessType(env.storeIds.at(0), QStringLiteral("hybrid")));
        QCOMPARE(type.value_or(QString()), QStringLiteral("hybrid"));
        const auto address = awaitTask(env.repository->updateAddress(env.storeIds.at(0), QStringLiteral("Akwa")));
        // The result has two layers: the outer one says whether the call succeeded, the inner one
        // whether there is an address. Flattened like this, a failure would read as an empty text
        // and fail the comparison.
        QCOMPARE(address.value_or(std::nullopt).value_or(QString()), QStringLiteral("Akwa"));
        const auto cleared = awaitTask(env.repository->updateAddress(env.storeIds.at(0), std::nullopt));
        // Here the layers are checked separately, because a successful clear and a failed call
        // would both flatten to an empty text.
        QVERIFY(cleared.has_value() && !cleared->has_value());
        // An id that cannot be a path segment never reaches the server.
        QVERIFY(!awaitTask(env.repository->updateAddress(QStringLiteral("../admin"), QStringLiteral("x"))));
    }

    void resetReturnsToInitial()
    {
        Env env;
        env.send(LoadStores{{store(QStringLiteral("a"))}});
        // Reset is a plain call, not an event, so there is nothing to await and the state can be
        // checked right away.
        env.bloc->reset();
        QVERIFY(env.bloc->state().is<StoreInitial>());
        QVERIFY(env.bloc->state().stores().isEmpty());
        QVERIFY(!env.bloc->state().currentStore());
        QVERIFY(env.bloc->storeIds().isEmpty());
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the generated moc code has to be included
// after it, at the end of the file, for the slots to be found and linked.
KIVO_TEST_MAIN(TestStoreBloc)
#include "tst_store_bloc.moc"
