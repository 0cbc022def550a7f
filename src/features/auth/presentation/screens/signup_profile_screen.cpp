/*
 * Collects a store's name and city and creates the store in one of two ways. With isAddingNewStore
 * set, onSubmit() goes to the repository through createStore(), which handles its own answer;
 * otherwise it sends one event that adds the token, name and e-mail from m_args, and the answer
 * arrives in onAuthState(). Both ways raise m_loading first, end on the dashboard when they
 * succeed, and lower m_loading on failure so that the button works again.
 */
#include "features/auth/presentation/screens/signup_profile_screen.h"

#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/session/store_actions.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_text_field.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/widgets/sign_in_landing.h"
#include "features/dashboard/data/store_repository.h"

#include <QPointer>
#include <QVBoxLayout>

StoreDetailScreen::StoreDetailScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, StoreActions *storeBloc,
                                     std::shared_ptr<StoreRepository> stores, Args args, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_bloc(bloc), m_storeBloc(storeBloc), m_stores(std::move(stores)),
      m_args(std::move(args))
{
    setObjectName(QStringLiteral("storeDetailScreen"));
    const AuthSignupStrings s = strings();
    QVBoxLayout *col = column();
    // Adding a store leaves out the step bar here and the referral field further down, as both
    // belong to sign-up.
    if (!m_args.isAddingNewStore) {
        m_stepBar = new SignupStepBar(7, 7);
        col->addWidget(m_stepBar);
        col->addSpacing(16);
    }
    auto *back = new KivoBackButton([this] { this->back(); });
    back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    m_heading = new AuthLabel(AppTextStyles::heading2());
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setWordWrap(true);
    col->addWidget(m_heading);
    col->addSpacing(32);
    auto field = [&](const QString &hint, KivoTextCapitalization caps, bool autofocus, const char *name) {
        KivoTextField::Options options;
        options.hint = hint;
        options.keyboardType = KivoKeyboardType::text;
        options.capitalization = caps;
        options.autofocus = autofocus;
        auto *f = new KivoTextField(options);
        f->setObjectName(QLatin1String(name));
        // Typing removes an old failure message. The handler also reaches the loader and the
        // button through refresh(), so no field's text may change before the constructor has
        // created them.
        f->setOnChanged([this](const QString &) {
            m_errorBox->setMessage(QString());
            refresh();
        });
        col->addWidget(f);
        return f;
    };
    // Created ahead of the fields because their change handler uses it; it takes its place in the
    // column later, just above the button.
    m_errorBox = new AuthErrorBox;
    m_nameField = field(s.storeNameHint(), KivoTextCapitalization::words, true, "storeNameField");
    // The message is passed as a function, so strings() is asked when the text is needed and not
    // once at construction.
    capAuthField(m_nameField, kAuthNameMaxLength, [this] { return strings().storeNameTooLong(kAuthNameMaxLength); });
    col->addSpacing(16);
    m_cityField = field(s.cityHint(), KivoTextCapitalization::words, false, "cityField");
    // onSubmit() marks a blank city with an error text; this takes the mark away as soon as the
    // user types.
    connect(m_cityField, &KivoTextField::textChanged, m_cityField, [this] { m_cityField->setErrorText(QString()); });
    if (!m_args.isAddingNewStore) {
        col->addSpacing(16);
        m_referralField = field(s.referralHint(), KivoTextCapitalization::characters, false, "referralField");
    }
    col->addStretch(1);
    m_loader = new KivoLoading(36);
    col->addWidget(m_loader, 0, Qt::AlignHCenter);
    m_loaderText = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::secondary);
    m_loaderText->setAlignment(Qt::AlignCenter);
    col->addWidget(m_loaderText);
    col->addSpacing(16);
    col->addWidget(m_errorBox);
    col->addSpacing(12);
    m_button = new KivoButton;
    m_button->setObjectName(QStringLiteral("createStoreButton"));
    col->addWidget(m_button);
    // Subscribed only after the widgets exist, since an answer can lead to refresh(), which uses
    // them unchecked.
    m_bloc.connectState(this, [this](const AuthState &st) { onAuthState(st); });
    refresh();
    finishSetup();
}

void StoreDetailScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    m_heading->setText(s.storeDetailsHeading());
    m_loaderText->setText(s.settingUpStore());
    m_button->setLabel(s.createStore());
    m_nameField->setHint(s.storeNameHint());
    m_cityField->setHint(s.cityHint());
    if (m_referralField)
        m_referralField->setHint(s.referralHint());
}

// Blank means empty after trimming, so a name of three spaces is refused.
bool StoreDetailScreen::isValid() const
{
    return !m_nameField->text().trimmed().isEmpty() && !m_cityField->text().trimmed().isEmpty();
}

void StoreDetailScreen::refresh()
{
    m_loader->setVisible(m_loading);
    m_loaderText->setVisible(m_loading);
    m_button->setLoading(m_loading);
    // The button looks the same either way; pressed with a blank field it says which.
    if (!m_loading)
        m_button->setOnPressed([this] { onSubmit(); });
    else
        m_button->setOnPressed({});
}

void StoreDetailScreen::showFailure(const QString &message)
{
    // Above the button, in the column: the action stays in reach.
    m_errorBox->setMessage(QString());
    // The box passes through empty first, so even a repeated message arrives as a change of text.
    m_errorBox->setMessage(message);
}

void StoreDetailScreen::onSubmit()
{
    if (m_loading)
        return;
    if (!isValid()) {
        KivoHaptics::heavyImpact();
        const AuthSignupStrings s = strings();
        // The fields are tested separately, so leaving both blank marks both at once.
        if (m_nameField->text().trimmed().isEmpty())
            m_nameField->setErrorText(s.enterStoreName());
        if (m_cityField->text().trimmed().isEmpty())
            m_cityField->setErrorText(s.enterCity());
        return;
    }
    m_errorBox->setMessage(QString());
    KivoHaptics::mediumImpact();
    // Raised before either request starts: refresh() then takes the button's action away, and the
    // test at the top stops a second submission.
    m_loading = true;
    refresh();
    const QString name = m_nameField->text().trimmed();
    const QString city = m_cityField->text().trimmed();
    if (m_args.isAddingNewStore) {
        Guarded::startDetached(createStore(m_args.category, city, name));
        return;
    }
    AuthCompleteSetupEvent e;
    e.setupToken = m_args.setupToken;
    e.fullName = m_args.name;
    e.email = m_args.email;
    e.storeCategory = m_args.category;
    e.storeName = name;
    e.storeCity = city;
    const QString referral = m_referralField ? m_referralField->text().trimmed() : QString();
    // A blank referral leaves referralCode at its default instead of sending an empty text.
    if (!referral.isEmpty())
        e.referralCode = referral;
    Guarded::startDetached(m_bloc.add(e));
}

// The strings are taken by value so that the coroutine keeps its own copies; the locals of
// onSubmit() are gone once it suspends and returns.
QCoro::Task<> StoreDetailScreen::createStore(QString category, QString city, QString name)
{
    // Tells after the wait whether the page was destroyed meanwhile; if so, no member may be
    // touched.
    QPointer<StoreDetailScreen> self = this;
    // This copy keeps the repository alive for the whole request, even if the page goes away.
    std::shared_ptr<StoreRepository> stores = m_stores;
    // Starts out as a failure, so without a repository the code below takes the error path.
    std::expected<StoreModel, Failure> result = std::unexpected(Failure{});
    if (stores) {
        auto task = stores->createStore(category, city, name);
        result = co_await std::move(task);
    }
    if (!self)
        co_return;
    emit storeCreationAnswered();
    if (result) {
        // m_loading stays set on success, so the button remains inactive while the page changes.
        if (m_storeBloc) {
            AddStore add;
            add.store = *result;
            Guarded::startDetached(m_storeBloc->add(add));
        }
        goTo(Place::dashboard);
        co_return;
    }
    m_loading = false;
    refresh();
    const AuthSignupStrings s = strings();
    // A reply the repository reports as invalid has its own text; other failures go through
    // failureText().
    showFailure(result.error().reason == QLatin1String(StoreRepository::invalidCreateResponse)
                    ? s.invalidStoreResponse()
                    : failureText(result.error(), s));
}

void StoreDetailScreen::onAuthState(const AuthState &state)
{
    if (const auto *signedIn = state.as<AuthAuthenticated>()) {
        loadSignedInStores(m_storeBloc, signedIn->stores);
        goTo(Place::dashboard);
    } else if (const auto *error = state.as<AuthError>()) {
        // Reset even while the page is hidden, so the button works when the user returns; only the
        // message depends on visibility.
        m_loading = false;
        refresh();
        if (isVisible())
            showFailure(strings().refusal(error->failure));
    }
}
