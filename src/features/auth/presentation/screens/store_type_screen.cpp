#include "features/auth/presentation/screens/store_type_screen.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One category tile: the glyph over the label; chosen, error and plain looks.
class CategoryTile : public QWidget {
public:
    CategoryTile(const QString &key, AuthLabel *label, QWidget *parent) : QWidget(parent), _key(key), _label(label)
    {
        setMinimumHeight(96);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(8, 12, 8, 12);
        col->setSpacing(8);
        _glyph = new QLabel(this);
        _glyph->setAlignment(Qt::AlignCenter);
        _glyph->setFixedHeight(34);
        col->addStretch(1);
        col->addWidget(_glyph);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        col->addWidget(label);
        col->addStretch(1);
        _colors.setDuration(200);
        connect(&_colors, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setLook(bool chosen, bool error)
    {
        if (chosen == _chosen && error == _error && !_glyph->pixmap().isNull())
            return;
        _chosen = chosen;
        _error = error;
        const QColor content = chosen ? QColor::fromRgba(KivoColors::accent) : authToneColor(AuthTone::primary, this);
        _label->setTone(chosen ? AuthTone::accent : AuthTone::primary);
        const QIcon icon = KivoIcons::storeCategory(_key);
        QPixmap pm = icon.pixmap(QSize(32, 32), devicePixelRatioF());
        // Tint the glyph in the content colour.
        QPainter tint(&pm);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pm.rect(), content);
        tint.end();
        _glyph->setPixmap(pm);
        update();
    }
    bool chosen() const { return _chosen; }

    int heightForWidth(int w) const override { return qMax(96, qRound(w / 1.4)); }
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark(this);
        QColor fill = QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight);
        QPen pen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), 1);
        if (_chosen) {
            fill = KivoColors::withOpacity(KivoColors::accent, 0.08);
            pen = QPen(QColor::fromRgba(KivoColors::accent), 2);
        } else if (_error) {
            fill = KivoColors::withOpacity(KivoColors::failure, 0.05);
            pen = QPen(QColor::fromRgba(KivoColors::failure), 1);
        }
        if (!_chosen && !_error && dark)
            fill = QColor::fromRgba(KivoColors::fillDark);
        p.setPen(pen);
        p.setBrush(fill);
        const double inset = pen.widthF() / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 16, 16);
        const QWidget *press = parentWidget();
        if (press && press->hasFocus() && !_chosen) {
            p.setPen(QPen(KivoColors::withOpacity(KivoColors::accent, 0.6), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
        }
    }

private:
    QString _key;
    AuthLabel *_label;
    QLabel *_glyph;
    bool _chosen = false;
    bool _error = false;
    QVariantAnimation _colors;
};

class TileFocusRepaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            if (auto *w = qobject_cast<QWidget *>(watched))
                for (QWidget *c : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    c->update();
        }
        return false;
    }
};

} // namespace

const QStringList &StoreTypeScreen::categoryKeys()
{
    static const QStringList keys{"grocery",  "electronics", "clothing", "cosmetics", "pharmacy",
                                  "hardware", "restaurant",  "bookshop", "general"};
    return keys;
}

StoreTypeScreen::StoreTypeScreen(QString setupToken, QString name, std::optional<QString> email, bool isAddingNewStore,
                                 QWidget *parent)
    : AuthPage(kAuthColumnWidth, parent), _setupToken(std::move(setupToken)), _name(std::move(name)),
      _email(std::move(email)), _adding(isAddingNewStore)
{
    setObjectName(QStringLiteral("storeTypeScreen"));
    QVBoxLayout *col = column();
    col->addWidget(new SignupStepBar(6, 7));
    col->addSpacing(16);
    auto *back = new KivoBackButton([this] { authPop(this); });
    back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    _heading = new AuthLabel(AppTextStyles::heading2());
    _heading->setObjectName(QStringLiteral("heading"));
    _heading->setWordWrap(true);
    col->addWidget(_heading);
    col->addSpacing(8);
    _sub = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    _sub->setWordWrap(true);
    col->addWidget(_sub);
    col->addSpacing(24);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    _gridHost = new QWidget;
    _gridHost->setAutoFillBackground(false);
    _grid = new QWidget(_gridHost);
    auto *grid = new QGridLayout(_grid);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(12);
    auto *focusRepaint = new TileFocusRepaint(this);
    for (int i = 0; i < categoryKeys().size(); ++i) {
        const QString key = categoryKeys()[i];
        auto *label = new AuthLabel(AppTextStyles::label());
        _tileLabels << label;
        auto *face = new CategoryTile(key, label, nullptr);
        auto *tile = new KivoPressable(face, _grid);
        tile->setObjectName(QStringLiteral("category_") + key);
        tile->setPressedScale(0.97);
        tile->setHaptic(false);
        tile->setOnTap([this, key] { selectCategory(key); });
        tile->setFocusPolicy(Qt::StrongFocus);
        tile->installEventFilter(focusRepaint);
        grid->addWidget(tile, i / 2, i % 2);
        _tiles << tile;
    }
    auto *hostLayout = new QVBoxLayout(_gridHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(_grid);
    hostLayout->addStretch(1);
    scroll->setWidget(_gridHost);
    // The scroll area paints its widget by default; the page shows through.
    _gridHost->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
    // The grid as a whole only fades: its tiles grow in by themselves.
    setBlockEntrance(scroll, KivoEntrance::fade(280));

    _errorLabel = new AuthLabel(AppTextStyles::bodySmall().withSize(13), AuthTone::error);
    _errorLabel->setObjectName(QStringLiteral("categoryError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    col->addSpacing(8);
    col->addWidget(_errorLabel);
    col->addSpacing(8);
    _button = new KivoButton(QString(), [this] { onNext(); });
    _button->setObjectName(QStringLiteral("nextButton"));
    col->addWidget(_button);

    _shake.setStartValue(0.0);
    _shake.setEndValue(1.0);
    _shake.setDuration(500);
    _shake.setEasingCurve(KivoCurves::easeInOut());
    connect(&_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // 0 → 10 → −10 → 8 → −8 → 0 in five equal segments.
        static const double points[] = {0, 10, -10, 8, -8, 0};
        const double t = qBound(0.0, v.toDouble(), 1.0) * 5.0;
        const int seg = qMin(4, int(t));
        const double f = t - seg;
        _shakeOffset = points[seg] + (points[seg + 1] - points[seg]) * f;
        _grid->move(qRound(_shakeOffset), _grid->y());
    });
    connect(&_shake, &QVariantAnimation::finished, this, [this] {
        _shakeOffset = 0;
        _grid->move(0, _grid->y());
    });
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        for (KivoPressable *t : _tiles)
            static_cast<CategoryTile *>(t->child())->setLook(false, false);
        refresh();
    });
    finishSetup();
    refresh();
}

void StoreTypeScreen::innerEntrances()
{
    for (KivoPressable *t : std::as_const(_tiles))
        playKivoEntrance(t, {.durationMs = 280, .fromScale = 0.9});
}

KivoPressable *StoreTypeScreen::tile(const QString &key) const
{
    const qsizetype i = categoryKeys().indexOf(key);
    return i < 0 ? nullptr : _tiles.value(i);
}

void StoreTypeScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    _heading->setText(s.storeTypeHeading());
    _sub->setText(s.storeTypeSub());
    for (int i = 0; i < _tileLabels.size(); ++i) {
        _tileLabels[i]->setText(s.categoryLabel(categoryKeys()[i]));
        _tiles[i]->setAccessibleName(_tileLabels[i]->text());
    }
    _errorLabel->setText(s.selectCategory());
    _button->setLabel(s.next());
}

void StoreTypeScreen::refresh()
{
    for (int i = 0; i < _tiles.size(); ++i) {
        auto *face = static_cast<CategoryTile *>(_tiles[i]->child());
        face->setLook(_selected && *_selected == categoryKeys()[i], _showError);
    }
    QSizePolicy keep = _errorLabel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _errorLabel->setSizePolicy(keep);
    _errorLabel->setVisible(_showError);
}

void StoreTypeScreen::selectCategory(const QString &key)
{
    KivoHaptics::lightImpact();
    _selected = key;
    _showError = false;
    refresh();
}

void StoreTypeScreen::onNext()
{
    if (!_selected) {
        KivoHaptics::heavyImpact();
        _shake.stop();
        _shake.start();
        _showError = true;
        refresh();
        return;
    }
    QVariantMap next{{QStringLiteral("setupToken"), _setupToken},
                     {QStringLiteral("name"), _name},
                     {QStringLiteral("category"), *_selected},
                     {QStringLiteral("isAddingNewStore"), _adding}};
    next.insert(QStringLiteral("email"), _email ? QVariant(*_email) : QVariant());
    authPush(this, QStringLiteral("/signup/store-detail"), next);
}
