/*
 * Takes one photo with a device camera and hands its path, or nothing, to the close callback. The
 * screen is a small state machine over m_captured, m_error, m_ready, m_controller and m_capturing:
 * the methods change these and then call rebuild(), which draws a new body from them. initCamera()
 * lists the cameras and starts one through startController(), which switchCamera() and the return
 * of the application to the foreground use too. Coroutines copy the shared m_alive flag before
 * they wait and test it before touching members, because the screen may be destroyed meanwhile.
 */
#include "features/categories/presentation/screens/in_app_camera_screen.h"

#include "core/error/guarded.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "features/categories/presentation/category_strings.h"
#include "l10n/app_localizations.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Made without a parent: the button gets one when the layout holding it is attached to the body.
QToolButton *roundButton(const QString &icon, int size, int iconSize, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setFixedSize(size, size);
    button->setIcon(KivoIcons::material(icon, Qt::white, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCursor(Qt::PointingHandCursor);
    // Round at either size.
    AppStyle::mark(button, size >= 48 ? AppStyle::Look::largeCameraButton : AppStyle::Look::cameraButton);
    return button;
}

// The shutter: a ring with a white disc, or a small spinner while a picture is taken.
class Shutter : public QWidget {
public:
    // The callback runs on release, not on press.
    Shutter(std::function<void()> onPress, QWidget *parent = nullptr) : QWidget(parent), m_onPress(std::move(onPress))
    {
        setObjectName(QStringLiteral("shutter"));
        setFixedSize(76, 76);
        setCursor(Qt::PointingHandCursor);
    }
    // Can be called repeatedly with the same value: the spinner is made once, and removed only if
    // there is one.
    void setCapturing(bool capturing)
    {
        m_capturing = capturing;
        if (capturing && !m_spinner) {
            m_spinner = new KivoLoading(32, this);
            // Centred by hand in the 76-pixel widget: (76 - 32) / 2 = 22.
            m_spinner->setGeometry(22, 22, 32, 32);
            m_spinner->show();
        } else if (!capturing && m_spinner) {
            delete m_spinner;
            m_spinner = nullptr;
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal scale = m_pressed ? 0.97 : 1.0;
        // The origin moves to the centre before scaling, so the pressed state shrinks towards the
        // middle and not towards the top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(Qt::NoBrush);
        // The ring reaches exactly to the edge: radius 36 plus half of the 4-pixel pen is 38, half
        // of 76. The disc's radius of 30 leaves a 4-pixel gap inside the ring.
        p.drawEllipse(QPointF(0, 0), 36, 36);
        if (!m_capturing) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(0, 0), 30, 30);
        }
    }
    void mousePressEvent(QMouseEvent *) override
    {
        m_pressed = true;
        update();
    }
    // The callback stays last, because it starts capture(), which replaces the body this widget
    // sits in. Do not touch members after it.
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (!m_pressed)
            return;
        m_pressed = false;
        update();
        KivoHaptics::selectionClick();
        if (m_onPress)
            m_onPress();
    }

private:
    std::function<void()> m_onPress;
    bool m_pressed = false;
    bool m_capturing = false;
    KivoLoading *m_spinner = nullptr;
};

// The preview kept in its aspect ratio, centred.
class AspectBox : public QWidget {
public:
    // Takes the child over as its own. Only the proportions of `ratio` count, so 640x480 and
    // 1600x1200 give the same layout.
    AspectBox(QWidget *child, QSize ratio, QWidget *parent = nullptr) : QWidget(parent), m_child(child), m_ratio(ratio)
    {
        child->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The largest size of that ratio that fits, with the rest left as equal margins. For 4:3
        // in a box of 800x900 the child becomes 800x600 at y = 150.
        QSize fitted = m_ratio.scaled(size(), Qt::KeepAspectRatio);
        m_child->setGeometry((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                             fitted.height());
    }

private:
    QWidget *m_child;
    QSize m_ratio;
};

} // namespace

// Draws the starting state before the camera is asked for, so the spinner and the close button are
// there during the wait.
InAppCameraScreen::InAppCameraScreen(Dependencies deps, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("inAppCameraScreen"));
    // Tells Qt not to clear the background, so paintEvent() must fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { applicationStateChanged(state); });
    rebuild();
    Guarded::startDetached(initCamera());
}

// The flag is cleared before the controller is released, so a coroutine that resumes from here on
// finds the screen gone and leaves its members alone.
InAppCameraScreen::~InAppCameraScreen()
{
    *m_alive = false;
    releaseController();
}

void InAppCameraScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

// Empty when there is no error. The switch has no default, so a new Problem value needs a case of
// its own here.
QString InAppCameraScreen::errorText() const
{
    const CategoryStrings s(l10nOf(this));
    switch (m_error) {
    case Problem::none:
        break;
    case Problem::noCamera:
        return s.noCamera();
    case Problem::permission:
        return s.cameraPermission();
    case Problem::startFailed:
        return s.cameraStartFailed();
    }
    return {};
}

bool InAppCameraScreen::hasSwitchButton() const
{
    return m_cameras.size() >= 2;
}

// Does nothing without a controller, so it can be called twice. It leaves m_ready as it is:
// callers that go on using the screen must clear it before they rebuild.
void InAppCameraScreen::releaseController()
{
    if (m_controller) {
        m_controller->release();
        m_controller.reset();
    }
}

// Lists the cameras, picks one and starts it. An empty list and each kind of failure end in an
// m_error value that fillBody() shows in place of the preview.
QCoro::Task<> InAppCameraScreen::initCamera()
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        // A missing service is thrown like any other failure and ends in the last catch as
        // startFailed.
        if (!m_deps.cameras)
            throw std::runtime_error("no camera service");
        auto listing = m_deps.cameras->availableCameras();
        QList<CameraInfo> cameras = co_await std::move(listing);
        if (!*alive)
            co_return;
        m_cameras = std::move(cameras);
        if (m_cameras.isEmpty()) {
            m_error = Problem::noCamera;
            rebuild();
            co_return;
        }
        // Takes the first back camera, or the first camera of the list if none faces back. For
        // front, back, back the index is 1.
        m_index = 0;
        for (int i = 0; i < m_cameras.size(); ++i)
            if (m_cameras.at(i).lens == CameraLens::back) {
                m_index = i;
                break;
            }
        auto starting = startController(m_index);
        co_await std::move(starting);
    } catch (const CameraError &e) {
        if (*alive) {
            m_error = e.code() == QLatin1String("cameraPermission") ? Problem::permission : Problem::startFailed;
            rebuild();
        }
    } catch (...) {
        if (*alive) {
            m_error = Problem::startFailed;
            rebuild();
        }
    }
}

// Creates and initializes the controller for one camera and sets m_ready once that has worked. An
// index out of range changes nothing. A CameraError is turned into m_error here; other exceptions
// go on to the caller.
QCoro::Task<> InAppCameraScreen::startController(int index)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (index < 0 || index >= m_cameras.size())
        co_return;
    try {
        m_controller = m_deps.cameras->createController(m_cameras.at(index));
        CameraController *controller = m_controller.get();
        auto starting = controller->initialize();
        co_await std::move(starting);
        // The controller may have been released or replaced during the wait, so the result counts
        // only if the one started here is still current.
        if (*alive && m_controller.get() == controller) {
            m_ready = true;
            rebuild();
        }
    } catch (const CameraError &e) {
        if (*alive) {
            m_error = e.code() == QLatin1String("cameraPermission") ? Problem::permission : Problem::startFailed;
            rebuild();
        }
    }
}

// Moves on to the next camera in the list. Clearing m_ready first makes a second tap return early
// until the new camera has started, and keeps capture() out as well.
QCoro::Task<> InAppCameraScreen::switchCamera()
{
    if (m_cameras.size() < 2 || !m_ready)
        co_return;
    m_ready = false;
    releaseController();
    // Wraps round at the end: with two cameras, index 1 becomes (1 + 1) % 2 = 0.
    m_index = (m_index + 1) % static_cast<int>(m_cameras.size());
    // Rebuilt before the start, with no controller and m_ready false, so the spinner replaces the
    // preview of the released camera.
    rebuild();
    auto starting = startController(m_index);
    co_await std::move(starting);
}

// Takes one picture. m_capturing is set before the wait, so further taps on the shutter return at
// once until this one is finished.
QCoro::Task<> InAppCameraScreen::capture()
{
    if (m_capturing || !m_controller || !m_ready)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_capturing = true;
    rebuild();
    std::optional<QString> path;
    try {
        auto taking = m_controller->takePicture();
        path = co_await std::move(taking);
    } catch (...) {
        // A failure is logged and treated like a picture without a path: the screen goes back to
        // the live preview and the user can try again.
        Guarded::logHandled(QStringLiteral("[Camera] taking a picture"), std::current_exception());
        path.reset();
    }
    if (!*alive)
        co_return;
    m_capturing = false;
    if (path)
        m_captured = *path;
    rebuild();
}

// Dropping the path is enough to bring the preview back, as capture() leaves the controller
// running.
void InAppCameraScreen::retake()
{
    m_captured.reset();
    rebuild();
}

// Passes the path to the owner, which has to take the screen away; nothing here closes it.
void InAppCameraScreen::usePhoto()
{
    if (m_captured && m_deps.close)
        m_deps.close(m_captured);
}

// The close button's way out: the owner gets no path, even when a picture has been taken but not
// accepted.
void InAppCameraScreen::closeScreen()
{
    if (m_deps.close)
        m_deps.close(std::nullopt);
}

// Gives the camera up while the application is away and starts the same one again on return. A
// camera that is still starting is left alone, as m_ready is not set yet. A captured photo stays
// on screen, since m_captured is not touched.
void InAppCameraScreen::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
        if (!m_controller || !m_ready)
            return;
        // The camera is given back while the window is away; it starts again on return.
        releaseController();
        m_ready = false;
        m_paused = true;
        rebuild();
    } else if (state == Qt::ApplicationActive && m_paused && !m_controller) {
        // Cleared before the start, so another change to the active state does not start the
        // camera a second time.
        m_paused = false;
        Guarded::startDetached(startController(m_index));
    }
}

// Replaces the whole body on each state change. Do not keep pointers to its widgets; whatever must
// last belongs in a member.
void InAppCameraScreen::rebuild()
{
    auto *body = new QWidget;
    fillBody(body);
    setBody(body);
}

// Picks what to show in a fixed order: the captured photo, then an error, then the spinner, then
// the live preview. The error comes before the spinner because a failed start leaves m_ready false
// and would otherwise look like an endless wait.
void InAppCameraScreen::fillBody(QWidget *body)
{
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 16, 16, 0);
    QToolButton *close = roundButton(QStringLiteral("close"), 44, 28, QStringLiteral("cameraClose"));
    connect(close, &QToolButton::clicked, this, [this] { closeScreen(); });
    top->addWidget(close);
    top->addStretch(1);
    col->addLayout(top);

    if (m_captured) {
        auto *photo = new QLabel;
        photo->setObjectName(QStringLiteral("capturedPhoto"));
        photo->setAlignment(Qt::AlignCenter);
        QPixmap picture(*m_captured);
        // Scaled to fit 800x600 with its ratio kept: 4000x3000 becomes 800x600, and 3000x4000
        // becomes 450x600. If the file cannot be read as an image the label stays empty, but both
        // buttons still work.
        if (!picture.isNull())
            photo->setPixmap(picture.scaled(QSize(800, 600), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        col->addWidget(photo, 1);
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(24, 0, 24, 32);
        buttons->setSpacing(16);
        const CategoryStrings s(l10nOf(this));
        auto *retakeButton = new KivoButton(s.retake(), [this] { retake(); });
        retakeButton->setObjectName(QStringLiteral("retake"));
        retakeButton->setOutlined(true);
        retakeButton->setColor(QColor(255, 255, 255, 178));
        retakeButton->setTextColor(Qt::white);
        auto *use = new KivoButton(s.usePhoto(), [this] { usePhoto(); });
        use->setObjectName(QStringLiteral("usePhoto"));
        use->setColor(QColor::fromRgba(KivoColors::accent));
        buttons->addWidget(retakeButton, 1);
        buttons->addWidget(use, 1);
        col->addLayout(buttons);
        // The photo view has its own two buttons, so the shutter row below is skipped.
        return;
    }

    if (m_error != Problem::none) {
        auto *box = new QWidget;
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(32, 32, 32, 32);
        lines->addStretch(1);
        auto *icon = new QLabel;
        icon->setPixmap(
            KivoIcons::material(QStringLiteral("photo_camera"), QColor(255, 255, 255, 138), 48).pixmap(48, 48));
        icon->setAlignment(Qt::AlignCenter);
        lines->addWidget(icon);
        QLabel *text = kivoLabel(AppTextStyles::bodyMedium(QColor(255, 255, 255, 178)), std::nullopt,
                                 QStringLiteral("cameraError"));
        text->setText(errorText());
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        lines->addWidget(text);
        lines->addStretch(1);
        col->addWidget(box, 1);
    } else if (!m_ready || !m_controller) {
        auto *spinner = new KivoLoading(36);
        spinner->setObjectName(QStringLiteral("cameraStarting"));
        col->addWidget(spinner, 1);
    } else {
        // Created without a parent, then adopted by the AspectBox. Each rebuild in the live state
        // asks the controller for a preview again.
        QWidget *preview = m_controller->createPreview(nullptr);
        preview->setObjectName(QStringLiteral("cameraPreview"));
        col->addWidget(new AspectBox(preview, m_controller->previewSize()), 1);
    }

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(40, 32, 40, 32);
    // As wide as the switch button on the other side, so the shutter stays centred. Without that
    // button, the same space is added on the right.
    bottom->addSpacing(48);
    bottom->addStretch(1);
    // Also shown during an error or a start; capture() then returns without doing anything.
    auto *shutter = new Shutter([this] { Guarded::startDetached(capture()); });
    // The shutter is new on each rebuild, so it has to be told about a picture in progress to show
    // its spinner.
    shutter->setCapturing(m_capturing);
    bottom->addWidget(shutter);
    bottom->addStretch(1);
    if (hasSwitchButton()) {
        QToolButton *flip = roundButton(QStringLiteral("flip_camera_android"), 48, 26, QStringLiteral("switchCamera"));
        connect(flip, &QToolButton::clicked, this, [this] { Guarded::startDetached(switchCamera()); });
        bottom->addWidget(flip);
    } else {
        bottom->addSpacing(48);
    }
    col->addLayout(bottom);
}
