/*
 * Paints camera pictures behind its own widgets and turns the first acceptable barcode, or a typed
 * number, into the screen's single answer. Each picture from the frame source goes through
 * handleFrame, which drops barcodes already in view and passes the new ones to handleBatch for a
 * verdict. An accepted value, a valid typed IMEI and the two ways of giving up meet in finishWith,
 * which stops the source, emits finished and then goes back. m_done marks that an answer has been
 * given, and pictures arriving after that are ignored. The controls at the bottom lie in an
 * overlay placed by hand, since their height changes when a rejection appears.
 */
#include "features/devices/presentation/screens/imei_scan_screen.h"

#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/imei.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/kivo_tint.h"
#include "features/devices/data/barcode_frame_source.h"
#include "features/devices/domain/imei_scan.h"
#include "features/devices/presentation/swap_strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The button shows an icon only; its words are a tool tip set in retranslate. The parent owns it.
QToolButton *barAction(const QString &icon, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(KivoIcons::material(icon, Qt::white));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(b, AppStyle::Look::plainToolButton);
    return b;
}

} // namespace

// Builds both forms of the screen, with a camera and without, and then shows the one that applies.
// The widgets of the other form exist but are hidden, so retranslate can set all texts without
// asking which form is in use.
ImeiScanScreen::ImeiScanScreen(Dependencies deps, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("imeiScanScreen"));
    // paintEvent draws the black ground and the picture itself, so no background is filled in for
    // this widget.
    setAutoFillBackground(false);
    // A factory in the dependencies replaces the camera, for example with prepared pictures. The
    // code below also copes with a null source, which counts as no camera.
    m_source = m_deps.frameSource ? m_deps.frameSource(this) : makeCameraFrameSource(this);

    auto *body = new QWidget;
    auto *root = new QVBoxLayout(body);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_bar = new QWidget(body);
    m_bar->setObjectName(QStringLiteral("scanAppBar"));
    m_bar->setFixedHeight(64);
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(12, 8, 12, 8);
    // An empty QVariant is invalid, which is how the screen says that it closed without an IMEI.
    m_back = new KivoBackButton([this] { finishWith({}); }, m_bar);
    m_back->setObjectName(QStringLiteral("scanBack"));
    m_back->setCanGoBack(true);
    bar->addWidget(m_back);
    m_title = kivoLabel(AppTextStyles::heading3(Qt::white), Qt::white, QStringLiteral("scanTitle"), m_bar);
    bar->addWidget(m_title, 1);
    m_torch = barAction(QStringLiteral("flash_on"), QStringLiteral("scanTorch"), m_bar);
    connect(m_torch, &QToolButton::clicked, this, [this] {
        // The state is asked at the click and not remembered, because the torch depends on a
        // source that is running and on the camera in use.
        if (m_source && m_source->running() && m_source->hasTorch())
            m_source->setTorch(!m_source->torchOn());
    });
    bar->addWidget(m_torch);
    m_switch = barAction(QStringLiteral("sync"), QStringLiteral("scanSwitchCamera"), m_bar);
    connect(m_switch, &QToolButton::clicked, this, [this] {
        if (m_source)
            m_source->switchCamera();
    });
    bar->addWidget(m_switch);
    root->addWidget(m_bar);
    root->addStretch(1);
    setBody(body);

    // The column over the bottom of the picture.
    m_overlay = new QWidget(this);
    // The overlay is a child of the screen and not of the body layout, so it can float over the
    // picture. placeOverlay gives it its geometry.
    m_overlay->setObjectName(QStringLiteral("scanOverlay"));
    auto *col = new QVBoxLayout(m_overlay);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_noCamera = kivoLabel(AppTextStyles::bodyMedium(Qt::white), Qt::white, QStringLiteral("scanNoCamera"));
    m_noCamera->setWordWrap(true);
    m_noCamera->setAlignment(Qt::AlignCenter);
    col->addWidget(m_noCamera);
    m_typed = new KivoTextField({.keyboardType = KivoKeyboardType::number});
    m_typed->setObjectName(QStringLiteral("scanTypedImei"));
    m_typed->lineEdit()->setMaxLength(Imei::kLength);
    // The pattern also matches an empty field and a half-typed number, so typing is never blocked
    // midway. Length and validity are judged only in submitTyped.
    m_typed->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_typed));
    connect(m_typed->lineEdit(), &QLineEdit::returnPressed, this, [this] { submitTyped(); });
    col->addWidget(m_typed);
    m_useTyped = new KivoButton(QString(), [this] { submitTyped(); });
    m_useTyped->setObjectName(QStringLiteral("scanUseTyped"));
    col->addWidget(m_useTyped);
    m_instruction =
        kivoLabel(AppTextStyles::bodySmall(), QColor(255, 255, 255, 178), QStringLiteral("scanInstruction"));
    m_instruction->setWordWrap(true);
    m_instruction->setAlignment(Qt::AlignCenter);
    col->addWidget(m_instruction);
    auto *rejected = new KivoTint;
    rejected->setObjectName(QStringLiteral("scanRejected"));
    rejected->setTextFormat(Qt::PlainText);
    rejected->setFont(AppTextStyles::bodySmall().font());
    rejected->setTextColour(Qt::white);
    rejected->setFill(QColor::fromRgba(KivoColors::withAlpha(KivoColors::failure, 230)));
    rejected->setRadius(10);
    rejected->setPadding(10, 10);
    m_rejectedBox = rejected;
    m_rejectedBox->setWordWrap(true);
    m_rejectedBox->setAlignment(Qt::AlignCenter);
    // Hidden explicitly, since rejectedText reads this flag to tell whether a rejection is
    // showing.
    m_rejectedBox->hide();
    col->addWidget(m_rejectedBox);
    m_byHand = new KivoButton(QString(), [this] { finishWith({}); });
    m_byHand->setObjectName(QStringLiteral("scanByHand"));
    m_byHand->setOutlined(true);
    m_byHand->setColor(Qt::white);
    m_byHand->setTextColor(Qt::white);
    col->addWidget(m_byHand);

    const bool camera = cameraAvailable();
    m_noCamera->setVisible(!camera);
    m_typed->setVisible(!camera);
    m_useTyped->setVisible(!camera);
    m_instruction->setVisible(camera);
    m_torch->setEnabled(camera);
    m_switch->setEnabled(camera);
    if (m_source) {
        // Connected before start, so that the first picture cannot be missed.
        connect(m_source.get(), &BarcodeFrameSource::frameReady, this, &ImeiScanScreen::handleFrame);
        if (camera)
            m_source->start();
    }
    // Runs last because it writes to widgets created throughout the constructor.
    retranslate();
}

ImeiScanScreen::~ImeiScanScreen()
{
    // The source is stopped before the members go: m_frame and m_inView are declared after
    // m_source and so are destroyed before it, and handleFrame writes to both.
    if (m_source)
        m_source->stop();
}

bool ImeiScanScreen::cameraAvailable() const
{
    return m_source && m_source->available();
}

QString ImeiScanScreen::rejectedText() const
{
    // isHidden looks at the box's own flag, not at whether the screen is displayed, so the answer
    // is also right before the screen is shown.
    return m_rejectedBox->isHidden() ? QString() : m_rejectedBox->text();
}

void ImeiScanScreen::handleFrame(const QImage &frame)
{
    // The source may still deliver a picture after the answer has been given.
    if (m_done)
        return;
    m_frame = frame;
    const QList<std::optional<QString>> values = readBarcodes(frame);
    // A barcode is reported once while it stays in view.
    QList<std::optional<QString>> fresh;
    for (const auto &value : values)
        if (!m_inView.contains(value))
            fresh.append(value);
    // The whole list replaces the old one, so a barcode that leaves the view is forgotten and
    // reported again on its return. With A in pictures one, two and four but not in three, A is
    // judged at one and at four.
    m_inView = values;
    if (!fresh.isEmpty())
        handleBatch(fresh);
    update();
}

// Judges all new barcodes of one picture together. An accepted value wins and closes the screen,
// even if another in the same batch was rejected; otherwise a rejection is shown and scanning goes
// on.
void ImeiScanScreen::handleBatch(const QList<std::optional<QString>> &values)
{
    if (m_done)
        return;
    const ImeiScan::BatchOutcome outcome = ImeiScan::judgeBatch(values);
    if (outcome.accepted) {
        m_done = true;
        KivoHaptics::mediumImpact();
        finishWith(*outcome.accepted);
        return;
    }
    if (outcome.rejected) {
        // The value is kept, not the finished sentence, so that retranslate can word the rejection
        // again in another language. The box is shown before placeOverlay, because a hidden widget
        // adds nothing to the overlay's height.
        m_rejected = outcome.rejected;
        retranslate();
        m_rejectedBox->show();
        placeOverlay();
    }
}

void ImeiScanScreen::submitTyped()
{
    // Both the Enter key and the button come here. An invalid number leaves the field open with an
    // error; a valid one passes on the IMEI from the check's result, not the raw text.
    const ImeiResult result = Imei::check(m_typed->text());
    if (!result.isValid()) {
        m_typed->setErrorText(DeviceIntakeStrings(l10nOf(this)).typedImeiInvalid());
        return;
    }
    m_typed->setErrorText(QString());
    m_done = true;
    finishWith(result.imei);
}

void ImeiScanScreen::finishWith(const QVariant &result)
{
    m_done = true;
    if (m_source)
        m_source->stop();
    // A receiver of finished may delete this screen, so the guard is tested before any member is
    // touched again.
    QPointer<ImeiScanScreen> self(this);
    emit finished(result);
    if (!self)
        return;
    if (m_deps.navigator)
        m_deps.navigator->back(this, result);
}

void ImeiScanScreen::retranslate()
{
    const DeviceIntakeStrings s(l10nOf(this));
    m_title->setText(s.scanTitle());
    m_torch->setToolTip(s.torch());
    m_switch->setToolTip(s.switchCamera());
    m_instruction->setText(s.scanInstruction());
    m_noCamera->setText(s.noCamera());
    m_typed->setHint(s.imeiHint());
    m_useTyped->setLabel(s.useThisImei());
    m_byHand->setLabel(s.enterByHand());
    // The rejection's text depends on a value, so it is only written once there is one.
    if (m_rejected)
        m_rejectedBox->setText(s.notAnImei(*m_rejected));
}

void ImeiScanScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeOverlay();
}

void ImeiScanScreen::placeOverlay()
{
    // The column keeps 20 pixels free on each side and 28 below. On a screen of 400 by 800 with an
    // overlay 200 high, it is 360 wide and starts at x 20, y 572.
    const int w = width() - 40;
    // The width is fixed before the height is read, as the wrapped labels need more lines on a
    // narrow screen.
    m_overlay->setFixedWidth(std::max(0, w));
    m_overlay->adjustSize();
    const int h = m_overlay->sizeHint().height();
    m_overlay->setGeometry(20, height() - 28 - h, w, h);
    m_overlay->raise();
}

void ImeiScanScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    const QRect body = rect().adjusted(0, m_bar->height(), 0, 0);
    if (!m_frame.isNull()) {
        // Scaled to cover the body, cropped at the edges.
        const QSize scaled = m_frame.size().scaled(body.size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(body.center().x() - scaled.width() / 2, body.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height());
        p.save();
        p.setClipRect(body);
        p.drawImage(target, m_frame);
        p.restore();
    }
    if (cameraAvailable()) {
        // The frame is 280 by 150, centred in the area under the bar. It is only a guide for the
        // eye: handleFrame reads the whole picture.
        const QRectF guide(body.center().x() - 140.0, body.center().y() - 75.0, 280, 150);
        p.setPen(QPen(QColor::fromRgba(KivoColors::accent), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(guide, 12, 12);
    }
}
