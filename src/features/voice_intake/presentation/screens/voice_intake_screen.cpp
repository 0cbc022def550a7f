/*
 * Runs the whole voice intake from one button: record, stop, have the recording interpreted, then
 * open the product form once per heard line. Each stage is a coroutine that waits for the next,
 * and the detached tasks start from a click or from the time limit. The screen can be closed
 * during any wait, so a coroutine holds a QPointer to it and tests that before touching members
 * again. What the user sees is derived from the member state by one redraw function, which has to
 * be called after that state changes.
 */
#include "features/voice_intake/presentation/screens/voice_intake_screen.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/categories/data/category_template_repository.h"
#include "features/voice_intake/data/voice_intake_api.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

// Each text is given in English and then in French. The table is built anew from the current
// localisation wherever it is needed, so it is not stored.
class VoiceStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return t("Add stock by voice", "Ajouter du stock à la voix"); }
    QString saved(int count) const { return plural(count, "%n saved", "%n saved", "%n enregistré", "%n enregistrés"); }
    QString hint() const
    {
        return t("Describe what you received. For example: twelve cartons of Malta, twenty-four bottles each, nine "
                 "thousand francs a carton.",
                 "Décrivez ce que vous avez reçu. Par exemple : douze cartons de Malta, vingt-quatre bouteilles "
                 "chacun, neuf mille francs le carton.");
    }
    // The package names come from the recorder list itself, so the message follows that list when
    // a tool is added or removed.
    QString install() const
    {
        return t("Voice recording needs one of these programs installed on this computer: ",
                 "L’enregistrement vocal a besoin de l’un de ces programmes sur cet ordinateur : ") +
               VoiceCapture::installHint() +
               t(". Install one, then press the button again.",
                 ". Installez-en un, puis appuyez de nouveau sur le bouton.");
    }
    QString failed() const
    {
        return t("Could not understand that. Your recording is kept.",
                 "Impossible de comprendre. Votre enregistrement est conservé.");
    }
    QString check() const { return t("Check before saving", "Vérifiez avant d'enregistrer"); }
    QString checkBody() const
    {
        return t("Nothing is saved until you confirm each line.",
                 "Rien n'est enregistré tant que vous ne confirmez pas chaque ligne.");
    }
    QString nothing() const { return t("Nothing to review yet", "Rien à vérifier"); }
    QString heard() const { return t("What Kivo heard", "Ce que Kivo a entendu"); }
    QString notUnderstood(const QString &span) const
    {
        return t("Not understood", "Non compris") + QStringLiteral(": ") + span;
    }
    QString unavailable() const { return t("Recording unavailable", "Enregistrement indisponible"); }
    QString stop(int ticks) const
    {
        // After 12 seconds this ends in "12s / 90s". The 90 is written out here, while the
        // recording is ended by kMaxTicks, so a change to that limit has to be made here as well.
        return t("Click to stop", "Cliquez pour arrêter") + QStringLiteral("  %1s / %2s").arg(ticks).arg(90);
    }
    QString speak() const { return t("Click to speak", "Cliquez pour parler"); }
};

QLabel *noticeLabel(const QString &name)
{
    QLabel *label = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::warningDark)), std::nullopt, name);
    label->setWordWrap(true);
    label->setMargin(12);
    AppStyle::mark(label, AppStyle::Look::warningPanel);
    return label;
}

} // namespace

// Members are initialised in the order of their declaration, so m_deps must be declared before
// m_repository, which reads the database from it.
VoiceIntakeScreen::VoiceIntakeScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_repository(m_deps.database)
{
    setObjectName(QStringLiteral("VoiceIntakeScreen"));
    // A caller may supply its own recorder builder and folder; the defaults fill only what was
    // left unset. Both are functions, so they are evaluated when called and not when the screen is
    // configured.
    if (!m_deps.buildRecorder)
        m_deps.buildRecorder = [] { return buildVoiceRecorder(); };
    if (!m_deps.recordingsFolder)
        m_deps.recordingsFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };

    Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("voiceColumn"));
    m_savedLabel = kivoLabel(AppTextStyles::heading4(QColor::fromRgba(KivoColors::success)), std::nullopt,
                             QStringLiteral("savedCount"));
    m_hint =
        kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::muted)), std::nullopt, QStringLiteral("hint"));
    m_hint->setWordWrap(true);
    m_loading = new KivoLoading(36);
    m_loading->setObjectName(QStringLiteral("busy"));
    m_installNotice = noticeLabel(QStringLiteral("installNotice"));
    m_noticeLabel = noticeLabel(QStringLiteral("notice"));

    // These widgets are built once. Redrawing only shows, hides and fills them, except for the
    // unparsed pieces, whose labels are made anew each time.
    m_review = new QWidget;
    m_review->setObjectName(QStringLiteral("review"));
    auto *review = new QVBoxLayout(m_review);
    review->setContentsMargins(0, 0, 0, 0);
    review->setSpacing(8);
    m_checkTitle = kivoLabel(AppTextStyles::heading4(), std::nullopt, QStringLiteral("checkTitle"));
    m_checkBody = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)));
    m_checkBody->setWordWrap(true);
    m_nothing = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::muted)), std::nullopt,
                          QStringLiteral("nothing"));
    m_heardTitle = kivoLabel(AppTextStyles::labelSmall(QColor::fromRgba(KivoColors::secondaryText)));
    m_transcript = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("transcript"));
    m_transcript->setWordWrap(true);
    m_spans = new QVBoxLayout;
    m_spans->setSpacing(4);
    review->addWidget(m_checkTitle);
    review->addWidget(m_checkBody);
    review->addWidget(m_nothing);
    review->addSpacing(8);
    review->addWidget(m_heardTitle);
    review->addWidget(m_transcript);
    review->addLayout(m_spans);

    column.layout->setSpacing(12);
    column.layout->addSpacing(12);
    column.layout->addWidget(m_savedLabel);
    column.layout->addWidget(m_hint);
    column.layout->addWidget(m_loading, 0, Qt::AlignHCenter);
    column.layout->addWidget(m_installNotice);
    column.layout->addWidget(m_noticeLabel);
    column.layout->addWidget(m_review);
    column.layout->addStretch(1);

    m_record = new QPushButton;
    m_record->setObjectName(QStringLiteral("recordButton"));
    m_record->setFixedHeight(64);
    m_record->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_record->setCursor(Qt::PointingHandCursor);
    m_record->setIconSize(QSize(26, 26));
    connect(m_record, &QPushButton::clicked, this, [this] { toggle(); });

    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(column.root, 1);
    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(24, 12, 24, 24);
    m_record->setMaximumWidth(560); // as wide as the column above it
    auto *row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(m_record, 1);
    row->addStretch(0);
    bottom->addLayout(row);
    layout->addLayout(bottom);
    setBody(body);

    // The seconds shown are the whole seconds recorded, read from the recording's own clock:
    // a timer may fire a little early, and a count that ran ahead of the clock would let a
    // stop on the first second shown drop the recording as too short.
    m_tick = new QTimer(this);
    // Polling four times a second shows a new second at most about a quarter of a second late.
    m_tick->setInterval(250);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, [this] {
        const int seconds = int(m_recordingClock.elapsed() / 1000);
        // Most polls fall within the same second and end here, so the button is redrawn about once
        // a second.
        if (seconds == m_ticks)
            return;
        m_ticks = seconds;
        refresh();
        // Stopping the recording stops this timer before anything else, so the limit does not
        // trigger again while the recorder is closing.
        if (m_ticks >= kMaxTicks)
            Guarded::startDetached(stopRecording());
    });

    // May be null when no recorder program is found; the screen then opens with the install
    // notice.
    m_recorder = m_deps.buildRecorder();
    loadTemplates();
    // Comes last because it ends in a redraw, which needs the widgets built and the recorder
    // already decided.
    retranslate();
}

VoiceIntakeScreen::~VoiceIntakeScreen()
{
    m_tick->stop();
    // A recording in progress is ended and not sent; its file stays where it was written.
    if (m_recorder)
        Guarded::startDetached(m_recorder->dispose());
}

// Empty when the session has no store, which callers must expect.
QString VoiceIntakeScreen::storeId() const
{
    const auto store = sessionStore(m_deps.session);
    return store ? store->id : QString();
}

// Runs when the screen is built, so later category changes are not picked up by a screen that is
// already open. Without a store, a repository or a successful read the list stays empty, and
// recording still works with an empty catalogue.
void VoiceIntakeScreen::loadTemplates()
{
    const QString store = storeId();
    if (store.isEmpty() || !m_deps.templates)
        return;
    try {
        m_templates = m_deps.templates->all(store);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Voice] categories unavailable:" << e.what();
    }
}

// Sets the texts that depend on the language alone; those that also depend on the state are left
// to the redraw at the end.
void VoiceIntakeScreen::retranslate()
{
    const VoiceStrings s(l10nOf(this));
    setTitle(s.title());
    m_hint->setText(s.hint());
    m_checkTitle->setText(s.check());
    m_checkBody->setText(s.checkBody());
    m_nothing->setText(s.nothing());
    m_heardTitle->setText(s.heard());
    refresh();
}

QString VoiceIntakeScreen::recordLabel() const
{
    // Removes the two spaces that the redraw puts between icon and label.
    return m_record->text().trimmed();
}

// Derives everything shown from the recorder, the draft, the notice, the saved count and the busy
// and recording flags. It can be called at any time after construction, as it reads that state
// without changing it.
void VoiceIntakeScreen::refresh()
{
    const VoiceStrings s(l10nOf(this));
    m_savedLabel->setVisible(m_saved > 0);
    m_savedLabel->setText(s.saved(m_saved));
    m_hint->setVisible(!m_draft && !m_busy);
    m_loading->setVisible(m_busy);
    m_installNotice->setVisible(!m_recorder);
    m_installNotice->setText(s.install());
    m_noticeLabel->setVisible(m_notice.has_value());
    m_noticeLabel->setText(m_notice.value_or(QString()));

    m_review->setVisible(m_draft.has_value());
    // Labels of the previous redraw are deleted first, or they would pile up with every second
    // recorded. Deleting a layout item does not delete its widget, so both are deleted.
    while (QLayoutItem *item = m_spans->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_draft) {
        m_nothing->setVisible(m_draft->lines.isEmpty());
        const bool heard = !m_draft->transcript.isEmpty();
        m_heardTitle->setVisible(heard);
        m_transcript->setVisible(heard);
        m_transcript->setText(m_draft->transcript);
        for (const QString &span : m_draft->unparsedSpans) {
            QLabel *label = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::warningDark)), std::nullopt,
                                      QStringLiteral("unparsedSpan"));
            label->setWordWrap(true);
            label->setText(s.notUnderstood(span));
            m_spans->addWidget(label);
        }
    }

    QRgb colour = KivoColors::accent;
    QString icon = QStringLiteral("mic");
    QString label = s.speak();
    double opacity = 1.0;
    // A missing recorder takes precedence over the recording flag, so the button cannot offer to
    // stop something that is not there.
    if (!m_recorder) {
        colour = KivoColors::muted;
        icon = QStringLiteral("mic_off");
        label = s.unavailable();
        opacity = 0.6;
    } else if (m_recording) {
        colour = KivoColors::failure;
        icon = QStringLiteral("stop");
        label = s.stop(m_ticks);
    }
    m_record->setText(QStringLiteral("  ") + label);
    m_record->setIcon(KivoIcons::material(icon, QColor::fromRgba(KivoColors::white), 26));
    m_record->setProperty("recordState", !m_recorder ? "unavailable" : m_recording ? "recording" : "idle");
    m_record->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;"
                                           "font-size:16px;font-weight:600;}")
                                .arg(KivoColors::css(colour, opacity), KivoColors::css(KivoColors::white)));
}

QStringList VoiceIntakeScreen::visibleTexts() const
{
    QStringList out;
    // Asks for visibility relative to this screen, so the answer also holds while the screen
    // itself is not shown. The title is left out.
    for (QLabel *label : findChildren<QLabel *>())
        if (label->isVisibleTo(const_cast<VoiceIntakeScreen *>(this)) && !label->text().isEmpty() &&
            label != titleLabel())
            out.append(label->text());
    return out;
}

void VoiceIntakeScreen::toggle()
{
    if (m_recording)
        Guarded::startDetached(stopRecording());
    else
        Guarded::startDetached(startRecording());
}

// Recording state is set only after the recorder has started, so a failed start leaves the
// previous draft on display.
QCoro::Task<> VoiceIntakeScreen::startRecording()
{
    QPointer<VoiceIntakeScreen> self = this;
    std::shared_ptr<LinuxCommandRecorder> recorder = m_recorder;
    // Looks for a recorder again on each press while there is none, so a program installed in the
    // meantime is found without reopening the screen.
    if (!recorder) {
        recorder = m_deps.buildRecorder();
        if (!recorder) {
            kivoShowSnackBar(this, VoiceStrings(l10nOf(this)).install(), std::nullopt, 6000);
            co_return;
        }
        m_recorder = recorder;
        refresh();
    }
    auto permission = recorder->hasPermission();
    co_await std::move(permission);
    // If the screen was closed during the wait, the members are gone and nothing below may run.
    if (!self)
        co_return;
    const QString folder = m_deps.recordingsFolder();
    QDir().mkpath(folder); // a new account may have no documents folder yet
    // The random part gives each recording a file of its own, so a new one does not overwrite one
    // that was kept.
    const QString path = folder + QStringLiteral("/voice_") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".wav");
    std::exception_ptr failure;
    try {
        auto starting = recorder->start(path);
        co_await std::move(starting);
    } catch (...) {
        // The failure is only stored here and handled after the check that the screen still
        // exists, because handling it changes members.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_recording = false;
        // The program has disappeared since it was chosen. Dropping the recorder brings up the
        // install notice and makes the next press search again; the other notice is cleared so
        // that the two do not appear together.
        if (VoiceCapture::missingExecutableFrom(failure)) {
            m_recorder.reset();
            m_notice.reset();
        } else {
            m_notice = VoiceStrings(l10nOf(this)).failed();
        }
        refresh();
        co_return;
    }
    KivoHaptics::mediumImpact();
    m_recording = true;
    m_notice.reset();
    // Hides the review of the previous recording as soon as a new one runs.
    m_draft.reset();
    m_recordingClock.start();
    m_ticks = 0;
    m_tick->start();
    refresh();
}

QCoro::Task<> VoiceIntakeScreen::stopRecording()
{
    // Must come before the first wait, or a tick could ask for another stop meanwhile.
    m_tick->stop();
    if (!m_recording)
        co_return;
    QPointer<VoiceIntakeScreen> self = this;
    // Measured before waiting for the recorder, so the time it takes to finish is not counted.
    // Part seconds are cut off: 2999 ms gives 2.
    const qint64 seconds = m_recordingClock.elapsed() / 1000;
    std::shared_ptr<LinuxCommandRecorder> recorder = m_recorder;
    std::optional<QString> file;
    std::optional<QString> notice;
    // Fetched while the screen certainly exists, as the handlers below run after a wait and before
    // the check for a closed screen.
    const QString failed = VoiceStrings(l10nOf(this)).failed();
    if (recorder) {
        try {
            auto stopping = recorder->stop();
            file = co_await std::move(stopping);
        } catch (const VoiceCaptureFailure &e) {
            qInfo().noquote() << "[Voice]" << e.text();
            notice = failed;
        } catch (const std::exception &e) {
            qInfo().noquote() << "[Voice] stop failed:" << e.what();
            notice = failed;
        }
    }
    if (!self)
        co_return;
    m_recording = false;
    m_notice = notice;
    refresh();
    // A recording of 950 ms counts as 0 seconds and is not sent.
    if (file && seconds >= 1) {
        auto interpreting = interpret(*file, seconds);
        co_await std::move(interpreting);
    }
}

// The file path is taken by value, so the coroutine owns it for as long as it is suspended.
QCoro::Task<> VoiceIntakeScreen::interpret(QString file, qint64 seconds)
{
    QPointer<VoiceIntakeScreen> self = this;
    m_busy = true;
    refresh();
    std::optional<VoiceDraft> draft;
    try {
        VoiceIntakeApi api(m_deps.api);
        auto call = api.interpret(file, VoiceDrafts::categoryCatalogue(m_templates), seconds, storeId());
        VoiceDraft answer = co_await std::move(call);
        // Checked inside the try block as well, because saving the draft uses a member.
        if (!self)
            co_return;
        // Saved before it is shown. If saving throws, the draft stays unset and the user gets the
        // same notice as for a failed interpretation.
        m_repository.saveDraft(answer);
        draft = std::move(answer);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Voice] interpretation failed:" << e.what();
    }
    if (!self)
        co_return;
    m_busy = false;
    if (!draft) {
        m_notice = VoiceStrings(l10nOf(this)).failed();
        refresh();
        co_return;
    }
    // Copied and not moved, since the queue below still reads the local draft. A draft without
    // lines stays on display with the "nothing to review" text.
    m_draft = draft;
    refresh();
    if (!draft->lines.isEmpty()) {
        auto queue = runQueue(*draft);
        co_await std::move(queue);
    }
}

// Opens the form for one line and resumes when it closes, returning whether the product was saved.
// The relay turns the form's callback into a signal that a coroutine can wait for.
QCoro::Task<bool> VoiceIntakeScreen::openLine(VoicePrefill prefill)
{
    VoiceFormRelay relay;
    bool saved = false;
    bool closed = false;
    QPointer<VoiceFormRelay> target = &relay;
    // Holds references to locals of this coroutine. The relay lives beside them, so once it is
    // gone the QPointer is null and a late call returns before touching them.
    auto done = [target, &saved, &closed](bool result) {
        if (!target)
            return;
        saved = result;
        closed = true;
        emit target->closed(result);
    };
    if (m_deps.openForm) {
        m_deps.openForm(this, prefill, done);
    } else if (m_deps.navigator) {
        m_deps.navigator->open(this, AddProductRoute{QVariant::fromValue(prefill)}, [done](const QVariant &result) {
            // Closing the form without a result, or with one that is not a bool, counts as not
            // saved.
            done(result.metaType() == QMetaType::fromType<bool>() && result.toBool());
        });
    } else {
        co_return false;
    }
    // The form may answer before the call that opens it returns. The signal has then already been
    // sent, and waiting for it would never end.
    if (!closed) {
        auto closing = qCoro(&relay, &VoiceFormRelay::closed);
        co_await std::move(closing);
    }
    co_return saved;
}

// Takes its own copy of the draft, because m_draft may be cleared or replaced while a form is
// open. Lines are offered strictly one after another, and one that is not saved is passed over
// without being offered again.
QCoro::Task<> VoiceIntakeScreen::runQueue(VoiceDraft draft)
{
    QPointer<VoiceIntakeScreen> self = this;
    const int count = int(draft.lines.size());
    for (int i = 0; i < count; ++i) {
        if (!self)
            co_return;
        // Positions shown to the user start at 1, so three lines are numbered 1, 2 and 3 of 3.
        auto opening = openLine(VoicePrefill{draft.lines.at(i), i + 1, count});
        const bool saved = co_await std::move(opening);
        if (!self)
            co_return;
        if (saved) {
            // Not reset between recordings, so it adds up over several queues.
            ++m_saved;
            refresh();
        }
    }
    // Clears the review only if it still belongs to this queue; a newer recording may have put its
    // own draft there.
    if (m_draft && m_draft->id == draft.id)
        m_draft.reset();
    refresh();
}
