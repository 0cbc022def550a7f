// The category screens and widgets: the intake form and its inputs, the condition photo
// strip against kivo-backend, the picker, the details card, the manager, the editor and the
// field editor, as real widgets over a real database file with motion on.
#include "app/screens/app_navigator.h"
#include "core/bloc/store_bloc.h"
#include "core/error/api_exception.h"
#include "core/error/failure.h"
#include "core/network/api_client.h"
#include "core/router/app_router.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/photo_folder.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/presentation/widgets/category_details_card.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/condition_photo_upload.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/categories/presentation/screens/category_editor_screen.h"
#include "features/categories/presentation/screens/category_manager_screen.h"
#include "features/categories/presentation/screens/in_app_camera_screen.h"
#include "features/categories/presentation/widgets/category_field_editor_sheet.h"
#include "features/categories/presentation/widgets/category_intake_section.h"
#include "features/categories/presentation/widgets/category_picker_sheet.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"
#include "features/devices/data/product_unit_repository.h"
#include "l10n/app_localizations.h"
#include "routes/image_host.h"
#include "support/at_rest.h"
#include "support/fake_cameras.h"
#include "support/fakes.h"
#include "support/screenshot_dir.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Waits for running animations to end before taking the picture, so a half-faded entrance is not
// what gets saved. The QVERIFY here returns from this helper alone: if the widget does not come to
// rest, the test is marked failed and no picture is written, but the calling test carries on with
// its next line.
void grabTo(QWidget *w, const QString &name)
{
    QVERIFY(waitAtRest(w)); // entrances and fades settle (motion on)
    w->grab().save(QDir(buildScreenshotDir(QStringLiteral("32"))).filePath(name + QStringLiteral(".png")));
}

// Polls for up to five seconds until the sheet around the content has finished sliding in. The
// sheet is looked up again on each poll, so content that has no sheet yet counts as "not open" and
// does not crash. Tests wait for this before clicking, because a click during the slide would land
// on a moving target.
bool sheetOpen(QWidget *content)
{
    return QTest::qWaitFor(
        [content] {
            KivoBottomSheet *sheet = KivoBottomSheet::of(content);
            return sheet && sheet->progress() >= 1.0;
        },
        5000);
}

// Presses and releases at the centre of the widget's own rectangle. A null widget fails the test
// here instead of crashing, but the return leaves only this helper, so callers that go on to use
// the same pointer still need a check of their own.
void clickWidget(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Gives an empty string when no bar is showing, so a comparison with an expected message fails
// with a readable difference instead of dereferencing null.
QString snackText(QWidget *window)
{
    KivoSnackBar *bar = KivoSnackBarHost::of(window)->current();
    return bar ? bar->message() : QString();
}

// A Photos field whose options are the places for pictures: the strip makes one slot per option
// and finds it by the option's value. The two options give the two slots that photoSlots() counts,
// and the key "photos" becomes the middle part of queue ids such as P_photos_front.
CategoryField photosField()
{
    CategoryField f;
    f.key = QStringLiteral("photos");
    f.labelEn = QStringLiteral("Device photos");
    f.type = CategoryFieldType::Photos;
    f.group = CategoryFieldGroup::Media;
    f.options = {CategoryFieldOption{QStringLiteral("front"), QStringLiteral("Front"), std::nullopt, 0},
                 CategoryFieldOption{QStringLiteral("back"), QStringLiteral("Back"), std::nullopt, 0}};
    return f;
}

// Sets the key and the label and leaves the rest, the type included, at the defaults of
// CategoryField. The tests that use it care about keys, labels and order.
CategoryField textField(const QString &key, const QString &label)
{
    CategoryField f;
    f.key = key;
    f.labelEn = label;
    return f;
}

} // namespace

// Real widgets run over the repositories that init() builds on one SyncEnv database, so a click
// can be followed down to the rows it stored. The environment and the repositories are new for
// each test and each data row; the temporary folder is shared by the whole run.
class TestCategoryScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    // Holds the single test store that init() loads. The manager tests build their session from it
    // with sessionFollowing(), so the store has to be loaded before such a screen is made.
    std::unique_ptr<StoreBloc> m_stores;
    std::shared_ptr<ProductAttributesRepository> m_attributes;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<CategoryTemplateRepository> m_templates;
    // Made once with the test object and not renewed by init(), so files of one data row are still
    // there in the next. It also serves as the place outside the photo folder for pictures a slot
    // must not open.
    QTemporaryDir m_files;

    QString store() const { return m_env->storeId(); }

    // A picture as the application keeps one: in its photo folder, unless told otherwise.
    QString pictureFile(const QString &name, QString folder = PhotoFolder::path())
    {
        // QImage::save() does not create missing folders, so the folder has to exist before the
        // picture is written.
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(0x0F, 0x34, 0x60));
        image.save(path, "PNG");
        return path;
    }

    // Dereferences the optional without a check: the built-in phones template must be found for
    // the test store, or each test that starts from it breaks here. The template is returned by
    // value, so a test may change its copy.
    CategoryTemplate phones() { return *m_templates->byId(store(), QString::fromLatin1(BuiltInCategoryIds::phones)); }

    // Reads the upload queue straight from its table and not through the class that fills it, so
    // the tests compare what was really stored. Ordering by id keeps the result the same from run
    // to run.
    QList<QVariantMap> photoRows()
    {
        return RawSql(*m_env->db).select(QStringLiteral("SELECT * FROM pending_photo_uploads ORDER BY id"), {});
    }

    // Puts a stock-tracking product into the ledger, already marked as synced. The quantity
    // matters to the details card test: it starts at 1 so that tracking the handset can be seen
    // not to count a second piece.
    void insertProduct(const QString &id, qint64 quantity)
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = store();
        p.customName = std::optional<QString>(QStringLiteral("Tecno Spark 10"));
        p.costPrice = 60000;
        p.sellingPrice = 85000;
        p.quantity = quantity;
        p.tracksStock = true;
        p.syncStatus = QStringLiteral("synced");
        m_env->db->stockLedger().insertProduct(p);
    }

private slots:
    // Qt Test runs this before each test function and each data row. The warning rule must be set
    // here because Qt drops it when a test function ends. The environment comes first, since the
    // store bloc takes its storage and the repositories take its database.
    void init()
    {
        // A face told a size it cannot take keeps its old one, and says so.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^QFont::")));
        m_env = std::make_unique<SyncEnv>();
        m_env->db->setClock({});
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_env->storage);
        StoreModel s;
        s.id = store();
        s.name = QStringLiteral("Test store");
        s.role = QStringLiteral("owner");
        // The load is awaited so that the bloc already knows the store when a test builds a screen
        // on it; otherwise a screen could start with a session that has no store yet.
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{s}}));
        m_attributes = std::make_shared<ProductAttributesRepository>(*m_env->db);
        m_units =
            std::make_shared<ProductUnitRepository>(m_env->db, std::make_shared<DevicePassportRepository>(m_env->db));
        m_templates = std::make_shared<CategoryTemplateRepository>(*m_env->db);
    }

    // Requests still under way are drained first, while the objects their answers may reach are
    // alive. The rest is released in the reverse order of init(), with the environment last,
    // because the repositories were built on its database.
    void cleanup()
    {
        kivoDrainRequests();
        m_templates.reset();
        m_units.reset();
        m_attributes.reset();
        m_stores.reset();
        m_env.reset();
    }

    // ---- the intake form -------------------------------------------------------------------

    void phonesSectionHoldsTheErredCardOpen()
    {
        // The controller is declared before the window and is therefore destroyed after it, so the
        // section never outlives the controller it points to. The order matters in the other
        // intake tests too.
        CategoryIntakeController controller(phones(), {}, QStringLiteral("p1"));
        QWidget window;
        window.resize(560, 1400);
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->resize(560, 1400);
        auto *section = new CategoryIntakeSection(&controller, {}, {}, scroll);
        scroll->setWidget(section);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        IntakeGroupCard *physical = section->cardFor(CategoryFieldGroup::Physical);
        QVERIFY(physical);
        QCOMPARE(physical->objectName(), QStringLiteral("intake-group-CategoryFieldGroup.physical"));
        QVERIFY(physical->isOpen());
        // The user closes the card; the save attempt marks its missing fields and opens it again.
        clickWidget(physical->header());
        QVERIFY(!physical->isOpen());
        // Just the ending is compared, so the counts in front of it may change with the template
        // without breaking the test.
        QVERIFY(section->progressText().endsWith(QStringLiteral(" required")));
        // markErrors() returns false because required fields are empty. Its side effect is what
        // the next lines look at: the card the user has just closed is marked and forced open, so
        // the missing fields can be seen.
        QVERIFY(!controller.markErrors());
        QVERIFY(physical->isErred());
        QVERIFY(physical->isOpen());
        // The expected border is the error red at an alpha of 0.4, which is 102 of 255. It is
        // built with setAlphaF() because the comparison takes in the alpha as well as the three
        // colour channels.
        QColor red = QColor::fromRgba(0xFFEF4444u);
        red.setAlphaF(0.4);
        QCOMPARE(physical->borderColor(), red);
        // The empty IMEI says "Required"; its card is red as well.
        QCOMPARE(section->inputFor(QStringLiteral("imei"))->errorText(), QStringLiteral("Required"));
        QVERIFY(waitAtRest(&window));
        window.grab().save(
            QDir(buildScreenshotDir(QStringLiteral("32"))).filePath(QStringLiteral("intake_physical_errors.png")));
        // Once its required fields are chosen the card closes again, as the user had left it.
        for (const CategoryField &f : phones().fieldsIn(CategoryFieldGroup::Physical))
            if (f.isRequired && !f.options.isEmpty())
                clickWidget(section->inputFor(f.key)->chips().first());
        // The loop above picks a first choice for the required fields of this group that have
        // options, which is enough to clear the card. The IMEI is still empty at this point, so a
        // card's error depends on its own fields and not on the whole form being complete. A
        // required field without options added to this group would be left empty by the loop.
        QVERIFY(!physical->isErred());
        QVERIFY(!physical->isOpen());
    }

    void identifierGaugeAndCheckDigit()
    {
        CategoryIntakeController controller(phones(), {}, QStringLiteral("p1"));
        CategoryIntakeSection section(&controller, {});
        section.resize(560, 1400);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        CategoryFieldInput *imei = section.inputFor(QStringLiteral("imei"));
        QLineEdit *edit = imei->lineEdit();
        edit->setFocus();
        // Nine keys are typed and seven survive: 49015, then a and b are dropped, then 42, which
        // leaves 4901542. The gauge therefore reads 7 out of the minimum length.
        QTest::keyClicks(edit, QStringLiteral("49015ab42"));
        QCOMPARE(edit->text(), QStringLiteral("4901542")); // letters are dropped
        // The gauge is compared when the template gives the field a minimum; its text is the
        // number of digits so far, a slash and that minimum.
        if (imei->field().minValue)
            QCOMPARE(imei->gaugeText(), QStringLiteral("7/%1").arg(*imei->field().minValue));
        // Seven digits plus these eight make 490154203237519. Under the Luhn rule the first
        // fourteen digits add up to 52 once every second one is doubled (18 counting as 9, 14 as
        // 5), so the check digit would have to be 8; the 9 typed here is one too many.
        QTest::keyClicks(edit, QStringLiteral("03237519")); // 15 digits, check digit off by one
        QCOMPARE(controller.valueOf(QStringLiteral("imei")).toString(), QStringLiteral("490154203237519"));
        QCOMPARE(imei->warningText(), QStringLiteral("That IMEI fails its check digit, so a digit is wrong."));
        // The return value is ignored because the form's other required fields are still empty.
        // What counts is that this filled field gets no error: a failed check digit is reported
        // through the warning text, apart from errorText(), and so does not turn the field red.
        controller.markErrors();
        QCOMPARE(imei->errorText(), QString()); // a bad check digit only warns
        QVERIFY(!imei->showsError());
    }

    // Scrolling the form with the wheel over the battery slider scrolls the form and leaves the
    // battery as it was; once the slider has the focus, the wheel moves it.
    void theWheelScrollsTheFormPastTheSlider()
    {
        CategoryIntakeController controller(phones(), {}, QStringLiteral("p1"));
        QScrollArea area;
        auto *section = new CategoryIntakeSection(&controller, {});
        area.setWidget(section);
        area.setWidgetResizable(true);
        // At 400 pixels high the area is too short for the form, so the form really scrolls and
        // the slider may start out of sight.
        area.resize(560, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        CategoryFieldInput *battery = section->inputFor(QStringLiteral("battery_health"));
        QSlider *slider = battery->slider();
        // Called once the window is shown, when the form has its layout. The wait that follows
        // makes sure the slider's centre can be seen, because that is the point where the wheel
        // event is placed.
        area.ensureWidgetVisible(slider);
        QTRY_VERIFY(slider->visibleRegion().boundingRect().contains(slider->rect().center()));
        // A wheel event the slider leaves unaccepted is the one the window passes on to the scroll
        // area (an event sent here, not from the window system, stops at the slider).
        const auto wheelDown = [slider] {
            const QPointF at = QPointF(slider->rect().center());
            // Wheel angles are given in eighths of a degree, so -120 is one ordinary notch of 15
            // degrees, turned towards the user. The pixel delta is left empty, as with a plain
            // mouse wheel.
            QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &wheel);
            return wheel.isAccepted();
        };
        // Without the focus the slider must leave the event unaccepted and keep its value. Both
        // halves matter: a slider that ignored the wheel but still moved would change the battery
        // figure while the user is just reading down the form.
        QVERIFY(!wheelDown());
        QCOMPARE(controller.valueOf(QStringLiteral("battery_health")).toString(), QStringLiteral("100"));
        slider->setFocus(Qt::MouseFocusReason);
        // Focus may arrive a little after the request, since the window has to be active first, so
        // it is waited for before the second notch is sent.
        QTRY_VERIFY(slider->hasFocus());
        QVERIFY(wheelDown());
        QVERIFY(controller.valueOf(QStringLiteral("battery_health")).toString() != QStringLiteral("100"));
    }

    void inputsWriteTheirValues()
    {
        CategoryIntakeController controller(phones(), {}, QStringLiteral("p1"));
        CategoryIntakeSection section(&controller, {});
        section.resize(560, 1800);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        // The battery slider starts from its default, 100%, in green.
        CategoryFieldInput *battery = section.inputFor(QStringLiteral("battery_health"));
        QCOMPARE(battery->valueText(), QStringLiteral("100%"));
        QCOMPARE(battery->bandColor(), QColor::fromRgba(KivoColors::success));
        QCOMPARE(controller.valueOf(QStringLiteral("battery_health")).toString(), QStringLiteral("100"));
        // Moving the slider has to reach the controller without any further step. The controller
        // holds the bare number, 59, while the text beside the slider adds the percent sign. A
        // value of 59 already falls in the red band, where 100 was green.
        battery->slider()->setValue(59);
        QCOMPARE(controller.valueOf(QStringLiteral("battery_health")).toString(), QStringLiteral("59"));
        QCOMPARE(battery->bandColor(), QColor::fromRgba(0xFFEF4444u));
        // A chip of a select field toggles its value.
        CategoryFieldInput *screen = section.inputFor(QStringLiteral("cond_screen"));
        // The first click stores the option's value and not its label. The second click on the
        // same chip takes the answer away altogether: the controller then gives an invalid
        // QVariant, not an empty string, so the field counts as unanswered.
        QAbstractButton *first = screen->chips().first();
        clickWidget(first);
        QCOMPARE(controller.valueOf(QStringLiteral("cond_screen")).toString(), screen->field().options.first().value);
        clickWidget(first);
        QVERIFY(!controller.valueOf(QStringLiteral("cond_screen")).isValid());
        // Severity 2 is orange, and severity 4 is the same red as the low battery band.
        QCOMPARE(categorySeverityColor(2), QColor::fromRgba(0xFFF26D2Au));
        QCOMPARE(categorySeverityColor(4), QColor::fromRgba(0xFFEF4444u));
        grabTo(&section, QStringLiteral("intake_phones"));
    }

    // ---- the photo strip -------------------------------------------------------------------

    void photoSlots_data()
    {
        // There is a fourth value, "created": the backend is up, but its image host is set to
        // answer 201. That row expects the same end as "up", so any check on the upload's answer
        // must accept 201 as a success too.
        QTest::addColumn<QString>("backend"); // "up", "down", "refuses"
        QTest::addColumn<QString>("unitId");
        // The id joins product, field key and storage slot: P, photos and front give
        // P_photos_front. With the unit 3f2a-77 the slot becomes u3f2a77_front, so photos of two
        // handsets of one product do not share a row. An empty value means that no row is
        // expected.
        QTest::addColumn<QString>("queuedId");
        // Compared for the rows that queue a photo. In the refused row photoSlots() builds the
        // expected text from a Failure instead.
        QTest::addColumn<QString>("message");
        QTest::newRow("uploaded") << QStringLiteral("up") << QString() << QString() << QString();
        QTest::newRow("backend down") << QStringLiteral("down") << QString() << QStringLiteral("P_photos_front")
                                      << QStringLiteral("Saved. This photo will upload when you are back online.");
        QTest::newRow("the host answers 201") << QStringLiteral("created") << QString() << QString() << QString();
        QTest::newRow("refused with 403")
            << QStringLiteral("refuses") << QString() << QString() << QStringLiteral("refusal");
        QTest::newRow("a handset's unit id")
            << QStringLiteral("down") << QStringLiteral("3f2a-77") << QStringLiteral("P_photos_u3f2a77_front")
            << QStringLiteral("Saved. This photo will upload when you are back online.");
    }
    void photoSlots()
    {
        QFETCH(QString, backend);
        QFETCH(QString, unitId);
        QFETCH(QString, queuedId);
        QFETCH(QString, message);
        // For "down" the client points at a local port where no server is expected to listen, so
        // signing the photo fails as a connection error. That is the case the strip treats as
        // being offline.
        std::shared_ptr<ApiClient> api =
            backend == QStringLiteral("down")
                ? std::make_shared<ApiClient>(m_env->storage, QStringLiteral("http://127.0.0.1:9/api/v1"))
                : m_env->api;
        ConditionPhotoUpload::Dependencies deps;
        auto inventory = std::make_shared<InventoryRepository>(api);
        // The lambda holds its own share of the inventory repository, so the repository lives as
        // long as the upload service that calls it.
        deps.signPhoto = [inventory](QString storeId, QString productId, QString storageSlot) {
            return inventory->signedPhotoParams(std::move(storeId), std::move(productId), std::move(storageSlot));
        };
        deps.database = m_env->db;
        // In the refused row the photo is signed for a store the test user does not belong to, and
        // the backend answers with the 403 that is compared further down.
        const QString storeId =
            backend == QStringLiteral("refuses") ? QStringLiteral("a-store-of-someone-else") : store();
        deps.storeId = [storeId] { return storeId; };
        deps.trustedOrigin = QUrl(m_env->backend->baseUrl());
        CategoryPhotoServices services;
        services.upload = std::make_shared<ConditionPhotoUpload>(std::move(deps));
        const QString picture = pictureFile(QStringLiteral("front.png"));
        // Stands in for the source sheet and calls back at once, inside the click. That is why the
        // picture can be checked right after clickWidget() without waiting.
        services.pick = [picture](QWidget *, std::function<void(std::optional<QString>)> done) { done(picture); };

        const bool uploads = backend == QStringLiteral("up") || backend == QStringLiteral("created");
        if (backend == QStringLiteral("created"))
            setImageHostFault(m_env->server(), ImageHostFault::Created);
        // The rows that do not upload use the fixed id P so that the expected queue id can be
        // written out in the data table; the uploading rows take a fresh id each time.
        const QString productId = uploads ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QStringLiteral("P");
        QVariantMap values;
        ConditionPhotoSlots::Options o;
        o.field = photosField();
        o.productId = productId;
        o.unitId = unitId.isEmpty() ? std::nullopt : std::optional<QString>(unitId);
        o.services = services;
        QWidget window;
        window.resize(500, 300);
        // Declared ahead of the callback, which captures it by reference: the options have to be
        // complete before the strip is built from them. Until the strip exists the pointer is
        // null, hence the check inside the callback.
        ConditionPhotoSlots *strip = nullptr;
        // Plays the part of the form that owns the values: it keeps the new map and hands it back
        // with setPhotos(), so the strip goes on working from the values its owner holds.
        o.changed = [&values, &strip](const QVariantMap &map) {
            values = map;
            if (strip)
                strip->setPhotos(map);
        };
        strip = new ConditionPhotoSlots(o, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(strip->slotList().size(), 2);
        // The spy is attached before the click. wait() looks for an emission that comes after it
        // is called, so the strip has to settle later, through the event loop, and not inside the
        // click itself.
        QSignalSpy settled(strip, &ConditionPhotoSlots::settled);
        clickWidget(strip->slotFor(QStringLiteral("front")));
        // The picture shows at once, from its file.
        QVERIFY(strip->slotFor(QStringLiteral("front"))->showsPicture());
        QVERIFY(!strip->slotFor(QStringLiteral("front"))->pictureBroken());
        QVERIFY(settled.wait(30000));
        const QString stored = values.value(QStringLiteral("front")).toString();
        QCOMPARE(values.keys(), QStringList{QStringLiteral("front")});
        const QList<QVariantMap> rows = photoRows();
        // Restored before the branches below, because two of them return early and would otherwise
        // skip it.
        setImageHostFault(m_env->server(), ImageHostFault::None);
        if (uploads) {
            // After an upload the map holds the address on the image host in place of the local
            // path, and nothing is left in the queue to send.
            QVERIFY2(stored.contains(QStringLiteral("/image-host/images/")), qPrintable(stored));
            QVERIFY(rows.isEmpty());
            return;
        }
        // When the photo was not uploaded, the value stays the local path, so the picture still
        // shows on this computer.
        QCOMPARE(stored, picture);
        // A refusal and a lost connection end differently. After the 403 no row is queued and the
        // snack bar gives the server's reason; a photo that could not reach the backend is queued
        // for later. The expected text is built through failureText() so that it follows the
        // wording used in the application.
        if (queuedId.isEmpty()) {
            QVERIFY(rows.isEmpty());
            QCOMPARE(snackText(&window),
                     failureText(Failure::fromApi(ApiException(QStringLiteral("FORBIDDEN"),
                                                               QStringLiteral("No access to this store"), 403)),
                                 BootstrapStrings{false}));
            return;
        }
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("id")).toString(), queuedId);
        QCOMPARE(rows.first().value(QStringLiteral("field_key")).toString(), QStringLiteral("photos"));
        QCOMPARE(rows.first().value(QStringLiteral("local_path")).toString(), picture);
        // A null column reads back as an empty string, which equals the empty unitId of the row
        // without a handset, so one comparison serves both rows.
        QCOMPARE(rows.first().value(QStringLiteral("unit_id")).toString(), unitId);
        QCOMPARE(snackText(&window), message);
        // Removing the picture empties the map; the queue keeps its row.
        QTest::mouseClick(strip->slotFor(QStringLiteral("front"))->removeButton(), Qt::LeftButton);
        QVERIFY(values.isEmpty());
        QCOMPARE(photoRows().size(), 1);
    }

    // A slot reads a local picture only from the application's photo folder: a path that came
    // from another device or from the server, or a file elsewhere on this computer, shows as a
    // broken picture.
    void slotsOpenOnlyThePhotoFolder_data()
    {
        QTest::addColumn<QString>("where"); // "kept", "elsewhere", "link", "other device"
        QTest::addColumn<bool>("shown");
        QTest::newRow("kept in the photo folder") << "kept" << true;
        QTest::newRow("a file elsewhere on this computer") << "elsewhere" << false;
        QTest::newRow("a link in the photo folder to a file elsewhere") << "link" << false;
        QTest::newRow("a path from another device") << "other device" << false;
    }
    void slotsOpenOnlyThePhotoFolder()
    {
        QFETCH(QString, where);
        QFETCH(bool, shown);
        QString value;
        if (where == QStringLiteral("kept")) {
            value = pictureFile(QStringLiteral("kept.png"));
        } else if (where == QStringLiteral("elsewhere")) {
            value = pictureFile(QStringLiteral("elsewhere.png"), m_files.path());
        } else if (where == QStringLiteral("link")) {
            value = QDir(PhotoFolder::path()).filePath(QStringLiteral("link.png"));
            // QFile::link() does not replace an existing file, so a link left by an earlier run
            // has to go first. The target picture is a real, readable one outside the photo
            // folder: what must keep it from showing is where it lies, not what it holds.
            QFile::remove(value);
            QVERIFY(QFile::link(pictureFile(QStringLiteral("target.png"), m_files.path()), value));
        } else {
            value = QStringLiteral("/storage/emulated/0/Android/data/kivo/files/photos/front.jpg");
        }
        ConditionPhotoSlots::Options o;
        o.field = photosField();
        // No services and no callback are set, since the strip has nothing to do here but show the
        // value it is given.
        o.photos = QVariantMap{{QStringLiteral("front"), value}};
        ConditionPhotoSlots strip(o);
        strip.resize(400, 160);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        ConditionPhotoSlot *slot = strip.slotFor(QStringLiteral("front"));
        // A slot with a value counts as showing a picture even when that picture cannot be opened;
        // pictureBroken() tells the two cases apart. A broken slot is therefore not the same as an
        // empty one.
        QVERIFY(slot->showsPicture());
        QCOMPARE(slot->pictureBroken(), !shown);
    }

    // "Take photo" stands beside "Choose from Gallery" when the machine has a camera: it opens
    // the in-app camera on the router, and the photo taken comes back as the picture. Without
    // a camera the sheet offers the gallery alone.
    void takePhotoOpensTheCamera_data()
    {
        QTest::addColumn<int>("cameras"); // -1: no camera service at all
        QTest::newRow("a camera") << 1;
        QTest::newRow("no camera") << 0;
        QTest::newRow("no camera service") << -1;
    }
    void takePhotoOpensTheCamera()
    {
        QFETCH(int, cameras);
        auto fake = std::make_shared<FakeCameras>();
        // With 0 the service exists but lists no camera. With -1 the loop adds nothing either and
        // the service passed on below is null. Both have to end in a sheet without the camera
        // button.
        for (int i = 0; i < cameras; ++i)
            fake->cameras << CameraInfo{QStringLiteral("c%1").arg(i), QStringLiteral("Back"), CameraLens::back};
        fake->photo = pictureFile(QStringLiteral("taken.png"));
        const std::shared_ptr<CameraService> service = cameras < 0 ? nullptr : fake;
        QWidget window;
        window.resize(600, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The page is made by the router when it builds the route, so it is not there until go()
        // has taken effect. The QPointer turns null again if the router deletes it.
        QPointer<QWidget> page;
        RouteDef form;
        form.pattern = QStringLiteral("/form");
        form.screen = QStringLiteral("FormScreen");
        form.build = [&page](const ScreenArgs &) -> QWidget * {
            page = new QWidget;
            return page;
        };
        auto *router = new AppRouter({{form}, {}, {}});
        layout->addWidget(router);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        router->go(QStringLiteral("/form"));
        QTRY_VERIFY(page);
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // a photo. A dismissed sheet sets the outer and leaves the inner empty, which a single
        // optional could not tell from "no answer yet".
        std::optional<std::optional<QString>> picked;
        pickConditionPicture(
            page, [&picked](std::optional<QString> photo) { picked = photo; }, service,
            std::make_shared<AppNavigator>());
        KivoSheetContent *sheet = nullptr;
        // The sheet is waited for, not expected on return, so the search for cameras may finish
        // first and decide which buttons the sheet offers.
        QTRY_VERIFY((sheet = window.findChild<KivoSheetContent *>(QStringLiteral("photoSourceSheet"))));
        QVERIFY(sheetOpen(sheet));
        QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("fromGallery")));
        auto *take = sheet->findChild<QPushButton *>(QStringLiteral("takePhoto"));
        QCOMPARE(take != nullptr, cameras > 0);
        if (!take) {
            // Closing the sheet without a choice must still call back, with no photo; a caller
            // waiting for its answer would otherwise hang.
            sheet->reject();
            QTRY_VERIFY(picked);
            QVERIFY(!*picked);
            return;
        }
        QCOMPARE(take->text(), QStringLiteral("Take photo"));
        window.grab().save(
            QDir(buildScreenshotDir(QStringLiteral("53"))).filePath(QStringLiteral("photo-sources.png")));
        clickWidget(take);
        InAppCameraScreen *camera = nullptr;
        // Two things have to hold before the shutter is pressed: the camera screen is on top of
        // the router, and it reports itself ready. The depth of 2 shows that it was pushed over
        // the form and did not replace it.
        QTRY_VERIFY((camera = qobject_cast<InAppCameraScreen *>(router->currentScreen())) && camera->isReady());
        QCOMPARE(router->depth(), 2);
        QTest::mouseClick(camera->findChild<QWidget *>(QStringLiteral("shutter")), Qt::LeftButton);
        // The button to use the photo appears after the picture has been taken, so it is waited
        // for. Pressing it gives the path to the callback, and the camera screen leaves the
        // router, perhaps a moment later, which is why the depth is waited for as well.
        QTRY_VERIFY(camera->findChild<KivoButton *>(QStringLiteral("usePhoto")));
        QTest::mouseClick(camera->findChild<KivoButton *>(QStringLiteral("usePhoto")), Qt::LeftButton);
        QTRY_VERIFY(picked);
        QCOMPARE(*picked, std::optional<QString>(fake->photo));
        QCOMPARE(fake->pictures, 1);
        QTRY_COMPARE(router->depth(), 1);
    }

    void storageSlotNames_data()
    {
        // A null string stands for "no unit" and becomes nullopt in the test; the blank one is
        // passed on as a real value and must give the same result. Otherwise the id is trimmed,
        // its hyphens are removed and a "u" is put in front: " ab-c " becomes uabc_front.
        QTest::addColumn<QString>("unitId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no unit") << QString() << QStringLiteral("front");
        QTest::newRow("blank unit") << QStringLiteral("   ") << QStringLiteral("front");
        QTest::newRow("unit 3f2a-77") << QStringLiteral("3f2a-77") << QStringLiteral("u3f2a77_front");
        QTest::newRow("trimmed unit") << QStringLiteral(" ab-c ") << QStringLiteral("uabc_front");
    }
    void storageSlotNames()
    {
        QFETCH(QString, unitId);
        QFETCH(QString, expected);
        QCOMPARE(ConditionPhotoUpload::storageSlot(unitId.isNull() ? std::nullopt : std::optional<QString>(unitId),
                                                   QStringLiteral("front")),
                 expected);
    }

    // ---- the picker ------------------------------------------------------------------------

    // A chosen picture is kept and sent reduced: a new JPEG of quality 85 that fits in
    // 1400 x 1400, its shape kept, never enlarged; what is not a picture is refused.
    void chosenPhotosAreKeptReduced_data()
    {
        QTest::addColumn<QSize>("given");
        QTest::addColumn<QString>("format");
        // The longer side is brought down to 1400 and the other follows. For 4000 x 3000 the
        // factor is 0.35, which gives 1400 x 1050; 1500 x 3000 is limited by its height and gives
        // 700 x 1400. Pictures already within the limit keep their size.
        QTest::addColumn<QSize>("kept");
        QTest::newRow("large landscape PNG") << QSize(4000, 3000) << QStringLiteral("PNG") << QSize(1400, 1050);
        QTest::newRow("tall JPEG") << QSize(1500, 3000) << QStringLiteral("JPEG") << QSize(700, 1400);
        QTest::newRow("exactly the limit") << QSize(1400, 900) << QStringLiteral("PNG") << QSize(1400, 900);
        QTest::newRow("small picture stays its size") << QSize(640, 480) << QStringLiteral("PNG") << QSize(640, 480);
    }
    void chosenPhotosAreKeptReduced()
    {
        QFETCH(QSize, given);
        QFETCH(QString, format);
        QFETCH(QSize, kept);
        // Coloured lines on a transparent ground: the transparency shows whether the picture is
        // laid on white before it becomes a JPEG, and the lines, one in every 37 rows, give the
        // scaling something to smooth.
        QImage picture(given, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        for (int y = 0; y < given.height(); y += 37)
            for (int x = 0; x < given.width(); ++x)
                picture.setPixelColor(x, y, QColor::fromHsv((x + y) % 360, 200, 200));
        const QString source = m_files.filePath(QStringLiteral("chosen.") + format.toLower());
        QVERIFY(picture.save(source, format.toLatin1().constData()));
        // Nothing in this test creates the folder, so keepReduced() has to do so itself.
        const QString folder = m_files.filePath(QStringLiteral("kept"));
        const std::optional<QString> path = ConditionPhotoUpload::keepReduced(source, folder);
        QVERIFY(path);
        QCOMPARE(QFileInfo(*path).absolutePath(), QDir(folder).absolutePath());
        QVERIFY(*path != source);
        QImageReader reader(*path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), kept);
        // Left out for the JPEG source: that format is lossy, so what keepReduced() reads from the
        // file is no longer the picture held here, and the exact bytes could not be worked out
        // from it. A PNG comes back pixel for pixel.
        if (format == QStringLiteral("PNG")) {
            // written at quality 85: the very bytes the encoder gives for the reduced picture
            const int side = ConditionPhotoUpload::kMaxPhotoSide;
            // scaled() would also enlarge: 640 x 480 would grow to 1400 x 1050. A picture that
            // already has the expected size is therefore taken as it is.
            const QImage reduced = picture.size() == kept
                                       ? picture
                                       : picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // JPEG has no transparency, so the picture is painted on white first. The expected
            // bytes depend on the same steps in the same order as in keepReduced(): scale
            // smoothly, flatten on white, encode. A change to any of them there has to be made
            // here too.
            QImage flat(reduced.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, reduced);
            painter.end();
            QByteArray expected;
            QBuffer buffer(&expected);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(flat.save(&buffer, "JPEG", 85));
            QFile written(*path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), expected);
        }
        QCOMPARE(ConditionPhotoUpload::kPhotoQuality, 85);
        // the original is left as it was
        QCOMPARE(QImageReader(source).size(), given);
        // a file that is not a picture is not kept
        QFile text(m_files.filePath(QStringLiteral("notes.png")));
        // The name ends in .png but the content is plain text, so the refusal has to come from
        // trying to read the picture and not from its extension.
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        QVERIFY(!ConditionPhotoUpload::keepReduced(text.fileName(), folder));
    }

    void pickerSearchFromSixTemplates_data()
    {
        // Counts the templates added to the five built-in ones. Five give no search field and six
        // do, so the two rows stand on either side of the limit.
        QTest::addColumn<int>("own");
        QTest::addColumn<bool>("search");
        QTest::newRow("five built-ins") << 0 << false;
        QTest::newRow("six templates") << 1 << true;
    }
    void pickerSearchFromSixTemplates()
    {
        QFETCH(int, own);
        QFETCH(bool, search);
        QList<CategoryTemplate> list = m_templates->all(store());
        for (int i = 0; i < own; ++i) {
            CategoryTemplate t;
            t.id = QStringLiteral("own-%1").arg(i);
            t.nameEn = QStringLiteral("Fabrics");
            list << t;
        }
        QWidget window;
        window.resize(480, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The answer can be empty by itself when nothing is picked, so a separate flag records
        // that the callback has run.
        std::optional<CategoryPickResult> answer;
        bool answered = false;
        CategoryPickerSheet *sheet = showCategoryPicker(&window, std::nullopt, list, [&](auto r) {
            answer = r;
            answered = true;
        });
        QVERIFY(sheetOpen(sheet));
        QCOMPARE(sheet->hasSearch(), search);
        // One entry more than there are templates: the list also holds a choice with an empty id,
        // which belongs to no template. Five templates give six entries, and six give seven.
        QCOMPARE(sheet->listedIds().size(), list.size() + 1);
        clickWidget(sheet->findChild<QPushButton *>(QStringLiteral("category_") + list.first().id));
        QTRY_VERIFY(answered);
        QVERIFY(answer && answer->chosen);
        QCOMPARE(answer->chosen->id, list.first().id);
    }

    void pickerSearchesNamesTaglinesAndLabels()
    {
        QList<CategoryTemplate> list = m_templates->all(store());
        CategoryTemplate own;
        own.id = QStringLiteral("own-1");
        own.nameEn = QStringLiteral("Repairs");
        // The word searched for is not in the name "Repairs", so this template can be found
        // through the label of its field alone.
        own.fields = {textField(QStringLiteral("model"), QStringLiteral("Phone model"))};
        list << own;
        QWidget window;
        window.resize(480, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CategoryPickerSheet *sheet = showCategoryPicker(&window, std::nullopt, list, {});
        QVERIFY(sheetOpen(sheet));
        QVERIFY(sheet->listedIds().contains(QString()));
        sheet->searchField()->setFocus();
        // Spaces around the text and its case must not matter. The entry with the empty id is
        // missing from the expected list, so a search hides it; it comes back, in first place,
        // once the field is cleared.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("  PHONE  "));
        QStringList expected{QString::fromLatin1(BuiltInCategoryIds::phones),
                             QString::fromLatin1(BuiltInCategoryIds::accessories), QStringLiteral("own-1")};
        QCOMPARE(sheet->listedIds(), expected);
        QCOMPARE(sheet->sectionLabels(),
                 (QStringList{QStringLiteral("Kivo categories"), QStringLiteral("Your categories")}));
        // The phones tile carries its chips.
        QCOMPARE(sheet->chipsOf(expected.first()).first(), QStringLiteral("%1 fields").arg(phones().fields.size()));
        QVERIFY(sheet->chipsOf(expected.first()).contains(QStringLiteral("Per unit")));
        // Added to the text already in the field, so the search is now for "PHONE  zzz" with its
        // outer spaces, which matches nothing.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("zzz"));
        QVERIFY(sheet->showsNoMatch());
        sheet->searchField()->clear();
        QCOMPARE(sheet->listedIds().first(), QString());
        sheet->reject();
    }

    // ---- the field editor and the category editor -------------------------------------------

    void keysFromTypedText_data()
    {
        // The accented capital of "État" is a separator at the very start and is dropped, which
        // leaves "tat". In "l'écran" the apostrophe and the accented letter stand side by side and
        // become a single underscore, which gives l_cran.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("accents are separators") << QStringLiteral("État de l'écran") << QStringLiteral("tat_de_l_cran");
        QTest::newRow("digits stay") << QStringLiteral("32 GB") << QStringLiteral("32_gb");
        QTest::newRow("words") << QStringLiteral("Screen condition") << QStringLiteral("screen_condition");
        QTest::newRow("only punctuation") << QStringLiteral("!!!") << QStringLiteral("field_xxxxxxxx");
    }
    void keysFromTypedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        // Text without a usable letter or digit still needs a key, so one is made of "field_" and
        // eight hexadecimal digits. Those digits cannot be foretold; the value with the x's in the
        // data table selects the pattern check instead of an exact comparison.
        const QString made = generateCategoryKey(text);
        if (key == QStringLiteral("field_xxxxxxxx"))
            QVERIFY2(QRegularExpression(QStringLiteral("^field_[0-9a-f]{8}$")).match(made).hasMatch(),
                     qPrintable(made));
        else
            QCOMPARE(made, key);
    }

    void editorSavesANameOnlyTemplateWithDefaults()
    {
        CategoryEditorScreen editor({m_templates}, store(), std::nullopt);
        editor.resize(640, 1400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QSignalSpy saved(&editor, &CategoryEditorScreen::saved);
        // Saving without a name says so and stores nothing.
        clickWidget(editor.saveButton());
        QCOMPARE(editor.nameError(), QStringLiteral("Give the category a name"));
        QCOMPARE(saved.size(), 0);
        editor.nameField()->setFocus();
        // The name is typed with spaces around it and is expected without them, both in the
        // preview and in what is stored. Typing also clears the error left by the failed save.
        QTest::keyClicks(editor.nameField(), QStringLiteral("  Fabrics "));
        QCOMPARE(editor.nameError(), QString());
        QCOMPARE(editor.previewName(), QStringLiteral("Fabrics"));
        clickWidget(editor.saveButton());
        QCOMPARE(saved.size(), 1);
        const CategoryTemplate sent = saved.first().first().value<CategoryTemplate>();
        // The signal supplies the new id, and the template is then read back from the repository,
        // so the defaults below are those that were stored and not just those the editor held.
        const auto stored = m_templates->byId(store(), sent.id);
        QVERIFY(stored);
        QCOMPARE(stored->nameEn, QStringLiteral("Fabrics"));
        QCOMPARE(stored->iconKey, QStringLiteral("category"));
        QCOMPARE(stored->colorValue, 0xFFE94560u);
        QCOMPARE(stored->sortOrder, 0);
        QCOMPARE(stored->defaultWarrantyMonths, 0);
        QVERIFY(!stored->tracksUnits && !stored->swapEligible && stored->fields.isEmpty() && !stored->taglineEn);
        QCOMPARE(QUuid::fromString(stored->id).version(), QUuid::Random);
        QCOMPARE(snackText(&editor), QStringLiteral("Category saved"));
    }

    void editorDragsAFieldBelowTheLast()
    {
        CategoryTemplate t;
        t.id = QStringLiteral("own-drag");
        t.nameEn = QStringLiteral("Drag");
        t.storeId = store();
        t.fields = {textField(QStringLiteral("f1"), QStringLiteral("One")),
                    textField(QStringLiteral("f2"), QStringLiteral("Two")),
                    textField(QStringLiteral("f3"), QStringLiteral("Three"))};
        CategoryEditorScreen editor({m_templates}, store(), t);
        editor.resize(640, 1600);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(waitAtRest(&editor)); // the rows are in place before one is dragged
        QWidget *handle = editor.dragHandle(0);
        QWidget *last = editor.fieldRow(2);
        QVERIFY(handle && last);
        // A point eight pixels under the bottom edge of the last row, turned into the handle's own
        // coordinates. Press, move and release all go to the handle, as they do for a real drag,
        // where the widget that was pressed keeps the mouse until it is released.
        const QPoint below = handle->mapFrom(&editor, last->mapTo(&editor, QPoint(10, last->height() + 8)));
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        QTest::mouseMove(handle, below);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
        QStringList keys;
        for (const CategoryField &f : editor.fields())
            keys << f.key;
        // Dropped past the last row, the first field goes to the end and the other two each move
        // up one place.
        QCOMPARE(keys, (QStringList{QStringLiteral("f2"), QStringLiteral("f3"), QStringLiteral("f1")}));
    }

    void editorNeverGivesTwoFieldsOneKey()
    {
        CategoryTemplate t;
        t.id = QStringLiteral("own-keys");
        t.nameEn = QStringLiteral("Keys");
        t.storeId = store();
        t.fields = {textField(QStringLiteral("size"), QStringLiteral("Size"))};
        CategoryEditorScreen editor({m_templates}, store(), t);
        editor.resize(640, 1400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The second round shows that a new key is checked against the fields as they stand, the
        // one just added included: "Size" gives size_2 first and then size_3, not size_2 twice.
        for (int round = 0; round < 2; ++round) {
            clickWidget(editor.addFieldButton());
            CategoryFieldEditorSheet *sheet = editor.fieldSheet();
            QVERIFY(sheet);
            QVERIFY(sheetOpen(sheet));
            QVERIFY(!sheet->removeButton()); // no removal for a new field
            sheet->nameField()->setFocus();
            QTest::keyClicks(sheet->nameField(), QStringLiteral("Size"));
            // A choice type needs a choice: the sheet stays open.
            clickWidget(sheet->typeChip(CategoryFieldType::Select));
            clickWidget(sheet->saveButton());
            QCOMPARE(sheet->choicesError(), QStringLiteral("Add at least one choice"));
            // Going back to Text takes away the need for choices, so the same sheet can now be
            // saved.
            clickWidget(sheet->typeChip(CategoryFieldType::Text));
            clickWidget(sheet->saveButton());
            // The editor has to let go of the closed sheet before the next round; otherwise
            // fieldSheet() could still give the old one.
            QTRY_VERIFY(!editor.fieldSheet());
        }
        QStringList keys;
        for (const CategoryField &f : editor.fields())
            keys << f.key;
        QCOMPARE(keys, (QStringList{QStringLiteral("size"), QStringLiteral("size_2"), QStringLiteral("size_3")}));
        grabTo(&editor, QStringLiteral("category_editor"));
    }

    void fieldEditorBuildsChoicesFromTypedNames()
    {
        QWidget window;
        window.resize(560, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::optional<CategoryFieldEditorResult> result;
        CategoryFieldEditorSheet *sheet = showCategoryFieldEditor(&window, std::nullopt, [&](auto r) { result = r; });
        QVERIFY(sheetOpen(sheet));
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Screen condition"));
        clickWidget(sheet->typeChip(CategoryFieldType::Select));
        // The third name repeats the first on purpose. Choices follow the same rule as field keys:
        // the first "Cracked" keeps the plain value and the repeat becomes cracked_2, so a stored
        // answer points to one choice.
        for (const QString &choice :
             {QStringLiteral("Cracked"), QStringLiteral("Like new"), QStringLiteral("Cracked")}) {
            KivoSheetContent *choiceSheet = sheet->openChoiceSheet();
            QTRY_VERIFY(choiceSheet->isVisible());
            auto *input = choiceSheet->findChild<QLineEdit *>(QStringLiteral("choiceName"));
            QTest::keyClicks(input, choice);
            QTest::keyClick(input, Qt::Key_Return);
        }
        clickWidget(sheet->saveButton());
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->field);
        QCOMPARE(result->field->key, QStringLiteral("screen_condition"));
        QStringList values;
        for (const CategoryFieldOption &o : result->field->options)
            values << o.value;
        QCOMPARE(values,
                 (QStringList{QStringLiteral("cracked"), QStringLiteral("like_new"), QStringLiteral("cracked_2")}));
        QCOMPARE(result->field->iconKey, std::optional<QString>(QStringLiteral("category")));
        QCOMPARE(result->field->group, CategoryFieldGroup::Details);
        QVERIFY(!result->field->isRequired);
    }

    // ---- the details card ------------------------------------------------------------------

    void detailsCardTracksTheHandsetOnce()
    {
        insertProduct(QStringLiteral("ph1"), 1);
        // The IMEI has fifteen digits but a wrong check digit, and the handset can be tracked all
        // the same. The battery figure is stored as 87.6 and shown rounded, as 88%.
        m_attributes->save(QString::fromLatin1(BuiltInCategoryIds::phones), QStringLiteral("ph1"), store(),
                           {{QStringLiteral("imei"), QStringLiteral("490154203237519")},
                            {QStringLiteral("battery_health"), QStringLiteral("87.6")}});
        CategoryDetailsCard::Dependencies deps{m_attributes,
                                               m_templates,
                                               m_units,
                                               shareGroup(m_env->db, &AppDatabase::stockLedger),
                                               [] { return QStringLiteral("Test store"); },
                                               {}};
        QWidget window;
        window.resize(560, 1000);
        auto *column = new QVBoxLayout(&window);
        auto *card = new CategoryDetailsCard(deps, QStringLiteral("ph1"), store(), &window);
        column->addWidget(card);
        column->addStretch();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(card->hasContent());
        // The banner offers to track a handset that has an IMEI but no unit yet. Once the button
        // has made the unit there is nothing left to offer, so the banner goes; that also keeps a
        // second click from making a second unit.
        QVERIFY(card->showsBanner());
        QVERIFY(card->rowTexts().contains(QStringLiteral("Battery health: 88%")));
        grabTo(&window, QStringLiteral("details_card_banner"));
        clickWidget(card->trackButton());
        QTRY_VERIFY(!card->showsBanner());
        const QList<ProductUnit> units = m_units->forProduct(QStringLiteral("ph1"));
        QCOMPARE(units.size(), 1);
        QCOMPARE(units.first().imei, std::optional<QString>(QStringLiteral("490154203237519")));
        // The handset was already counted as ordinary stock: no second piece.
        QCOMPARE(m_env->db->stockLedger().getProduct(QStringLiteral("ph1"))->quantity, 1);
        QCOMPARE(snackText(&window), QStringLiteral("Tracked. This phone can now be swapped and listed."));
    }

    void detailsCardBanner_data()
    {
        // The banner asks for fifteen digits and nothing more: a wrong check digit still shows it,
        // while fourteen digits, or fourteen and a letter, do not.
        QTest::addColumn<QString>("imei");
        QTest::addColumn<bool>("banner");
        QTest::newRow("bad check digit") << QStringLiteral("490154203237519") << true;
        QTest::newRow("14 digits") << QStringLiteral("49015420323751") << false;
        QTest::newRow("a letter") << QStringLiteral("49015420323751A") << false;
    }
    void detailsCardBanner()
    {
        QFETCH(QString, imei);
        QFETCH(bool, banner);
        // A quantity of 0 shows that the banner depends on the IMEI and not on there being stock.
        insertProduct(QStringLiteral("ph2"), 0);
        m_attributes->save(QString::fromLatin1(BuiltInCategoryIds::phones), QStringLiteral("ph2"), store(),
                           {{QStringLiteral("imei"), imei}});
        CategoryDetailsCard card(
            {m_attributes, m_templates, m_units, shareGroup(m_env->db, &AppDatabase::stockLedger), {}, {}},
            QStringLiteral("ph2"), store());
        // The card is never shown in this test, so whether it has a banner must be settled by the
        // time the constructor returns.
        QCOMPARE(card.showsBanner(), banner);
    }

    // ---- the manager -----------------------------------------------------------------------

    // The manager lists the templates of the session's store, read again on each load; a
    // session without a store lists nothing, whatever the keyring holds.
    void managerListsTheSessionsStore()
    {
        CategoryTemplate own;
        own.id = QStringLiteral("own-fabrics");
        own.nameEn = QStringLiteral("Fabrics");
        own.storeId = store();
        m_templates->save(own);
        const std::shared_ptr<Session> session = sessionInStore(store());
        CategoryManagerScreen screen({m_templates, session, {}});
        screen.resize(640, 1200);
        screen.show();
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(screen.storeId(), store());
        QVERIFY(screen.rowIds().contains(QStringLiteral("own-fabrics")));

        // Changing the store does not by itself prove anything about the list, so load() is called
        // and awaited. Afterwards the other store's own template is gone while the built-in ones
        // remain, as they belong to no single store.
        switchStore(*session, StoreModel{.id = QStringLiteral("store-other")});
        awaitTask(screen.load());
        QCOMPARE(screen.storeId(), QStringLiteral("store-other"));
        QVERIFY(!screen.rowIds().contains(QStringLiteral("own-fabrics")));
        QVERIFY(screen.rowIds().contains(QString::fromLatin1(BuiltInCategoryIds::phones)));

        // The storage names a store while the session has none. The session decides: the list must
        // stay empty, without even the built-in templates.
        m_env->storage->values.insert(QStringLiteral("current_store_id"), store());
        CategoryManagerScreen storeless({m_templates, sessionIn(std::nullopt), {}});
        storeless.show();
        QTRY_VERIFY(!storeless.isLoading());
        QCOMPARE(storeless.storeId(), QString());
        QVERIFY(storeless.rowIds().isEmpty());
    }

    void managerDeletesAfterAsking()
    {
        CategoryTemplate own;
        own.id = QStringLiteral("own-del");
        own.nameEn = QStringLiteral("Fabrics");
        own.storeId = store();
        m_templates->save(own);
        CategoryManagerScreen screen({m_templates, sessionFollowing(*m_stores), {}});
        QSignalSpy loaded(&screen, &CategoryManagerScreen::loaded);
        screen.resize(640, 1200);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_VERIFY(!screen.isLoading());
        // The store's own template comes before the built-in ones.
        QCOMPARE(screen.rowIds().first(), QStringLiteral("own-del"));
        QCOMPARE(screen.subtitleOf(QStringLiteral("own-del")), QStringLiteral("0 fields"));
        QMenu *menu = screen.menuFor(QStringLiteral("own-del"));
        QCOMPARE(menu->actions().size(), 3);
        // The action is triggered directly, without opening the menu. The test counts on deletion
        // being the last of the three entries.
        menu->actions().last()->trigger();
        KivoConfirmDialog *dialog = screen.deleteDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete this category?"));
        // The first load has already happened, so the count is taken before confirming and the
        // test waits for it to grow. That marks the reload after the deletion, when the rows can
        // be compared.
        const int loads = int(loaded.size());
        clickWidget(dialog->confirmButton());
        QTRY_VERIFY(loaded.size() > loads);
        const QList<QVariantMap> queued =
            RawSql(*m_env->db)
                .select(QStringLiteral("SELECT * FROM sync_queue WHERE entity_type = 'category_template'"), {});
        // One row, and it is the deletion, although the template was also saved at the start of
        // this test: the server is told about the end state alone.
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().value(QStringLiteral("operation")).toString(), QStringLiteral("delete"));
        QCOMPARE(snackText(&screen), QStringLiteral("Category deleted"));
        QVERIFY(!screen.rowIds().contains(QStringLiteral("own-del")));
        // The empty card speaks of the store's own templates, so it appears as soon as the last of
        // them is gone.
        QVERIFY(screen.showsEmptyCard());
    }

    void managerDuplicatesABuiltInIntoTheEditor()
    {
        std::optional<CategoryTemplate> opened;
        // Declared before the screen, so it outlives the screen whose callback fills it.
        std::unique_ptr<CategoryEditorScreen> editor;
        CategoryManagerScreen::Dependencies deps{m_templates, sessionFollowing(*m_stores), {}};
        // Takes the place of opening the editor as a page: it keeps the template it was given and
        // builds a real editor from it. This lets the test see both what the manager hands over
        // and what the editor makes of it.
        deps.openEditor = [&](QWidget *, const QString &storeId, const std::optional<CategoryTemplate> &t,
                              std::function<void(bool)>) {
            opened = t;
            editor =
                std::make_unique<CategoryEditorScreen>(CategoryEditorScreen::Dependencies{m_templates}, storeId, t);
        };
        CategoryManagerScreen screen(deps);
        screen.resize(640, 1400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_VERIFY(!screen.isLoading());
        QVERIFY(waitAtRest(&screen)); // the rows are in place before one is clicked
        clickWidget(screen.rowFor(QString::fromLatin1(BuiltInCategoryIds::phones)));
        // Shows that the click reached openEditor with a template at all; a null one would mean
        // starting from a blank category.
        QVERIFY(opened);
        QCOMPARE(opened->nameEn, QStringLiteral("Phones & Electronics (copy)"));
        // The copy must drop the built-in mark, since it is to become an ordinary category of the
        // store once it is saved.
        QVERIFY(!opened->isBuiltIn);
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Phones & Electronics (copy)"));
        QCOMPARE(editor->fields().size(), phones().fields.size());
        // Nothing is stored by the duplicate itself.
        QCOMPARE(m_templates->all(store()).size(), 5);
    }

    // The default warranty reads its months through the plural rule of the language shown.
    void editorWarrantyMonths_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<int>("months");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1, English") << false << 1 << QStringLiteral("1 month");
        QTest::newRow("3, English") << false << 3 << QStringLiteral("3 months");
        QTest::newRow("1, French") << true << 1 << QStringLiteral("1 mois");
        QTest::newRow("3, French") << true << 3 << QStringLiteral("3 mois");
        QTest::newRow("none") << true << 0 << QStringLiteral("—");
    }
    void editorWarrantyMonths()
    {
        QFETCH(bool, french);
        QFETCH(int, months);
        QFETCH(QString, shown);
        QWidget host;
        // The language is set on the host before the editor is made as its child, so the editor
        // finds it through its parent when it builds its texts.
        AppLocalizations::provide(&host, french ? AppLocalizations::french() : AppLocalizations::english());
        auto *editor = new CategoryEditorScreen({m_templates}, store(), std::nullopt, &host);
        host.resize(640, 1400);
        editor->resize(640, 1400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Three months are chosen first so that the second click is a change from a known value:
        // the row for 0 then shows that a warranty can be taken away again, back to the dash, and
        // the rows for 3 that clicking the chosen chip twice does not undo it.
        clickWidget(editor->warrantyChip(3));
        clickWidget(editor->warrantyChip(months));
        QCOMPARE(editor->warrantyText(), shown);
    }
};

KIVO_TEST_MAIN(TestCategoryScreens)
#include "tst_category_screens.moc"
