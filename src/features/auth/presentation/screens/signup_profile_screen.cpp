#include "features/auth/presentation/screens/signup_profile_screen.h"

#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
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

StoreDetailScreen::StoreDetailScreen(AuthBloc &bloc, StoreBloc *storeBloc, std::shared_ptr<StoreRepository> stores,
                                     Args args, QWidget *parent)
    : AuthPage(kAuthColumnWidth, parent), _bloc(bloc), _storeBloc(storeBloc), _stores(std::move(stores)),
      _args(std::move(args))
{
    setObjectName(QStringLiteral("storeDetailScreen"));
    const AuthSignupStrings s = strings();
    QVBoxLayout *col = column();
    if (!_args.isAddingNewStore) {
        _stepBar = new SignupStepBar(7, 7);
        col->addWidget(_stepBar);
        col->addSpacing(16);
    }
    auto *back = new KivoBackButton([this] { authPop(this); });
    back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    _heading = new AuthLabel(AppTextStyles::heading2());
    _heading->setObjectName(QStringLiteral("heading"));
    _heading->setWordWrap(true);
    col->addWidget(_heading);
    col->addSpacing(32);
    auto field = [&](const QString &hint, KivoTextCapitalization caps, bool autofocus, const char *name) {
        KivoTextField::Options options;
        options.hint = hint;
        options.keyboardType = KivoKeyboardType::text;
        options.capitalization = caps;
        options.autofocus = autofocus;
        auto *f = new KivoTextField(options);
        f->setObjectName(QLatin1String(name));
        f->setOnChanged([this](const QString &) {
            _errorBox->setMessage(QString());
            refresh();
        });
        col->addWidget(f);
        return f;
    };
    _errorBox = new AuthErrorBox;
    _nameField = field(s.storeNameHint(), KivoTextCapitalization::words, true, "storeNameField");
    capAuthField(_nameField, kAuthNameMaxLength, [this] { return strings().storeNameTooLong(kAuthNameMaxLength); });
    col->addSpacing(16);
    _cityField = field(s.cityHint(), KivoTextCapitalization::words, false, "cityField");
    connect(_cityField, &KivoTextField::textChanged, _cityField, [this] { _cityField->setErrorText(QString()); });
    if (!_args.isAddingNewStore) {
        col->addSpacing(16);
        _referralField = field(s.referralHint(), KivoTextCapitalization::characters, false, "referralField");
    }
    col->addStretch(1);
    _loader = new KivoLoading(36);
    col->addWidget(_loader, 0, Qt::AlignHCenter);
    _loaderText = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::secondary);
    _loaderText->setAlignment(Qt::AlignCenter);
    col->addWidget(_loaderText);
    col->addSpacing(16);
    col->addWidget(_errorBox);
    col->addSpacing(12);
    _button = new KivoButton;
    _button->setObjectName(QStringLiteral("createStoreButton"));
    col->addWidget(_button);
    _bloc.connectState(this, [this](const AuthState &st) { onAuthState(st); });
    refresh();
    finishSetup();
}

void StoreDetailScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    _heading->setText(s.storeDetailsHeading());
    _loaderText->setText(s.settingUpStore());
    _button->setLabel(s.createStore());
    _nameField->setHint(s.storeNameHint());
    _cityField->setHint(s.cityHint());
    if (_referralField)
        _referralField->setHint(s.referralHint());
}

bool StoreDetailScreen::isValid() const
{
    return !_nameField->text().trimmed().isEmpty() && !_cityField->text().trimmed().isEmpty();
}

void StoreDetailScreen::refresh()
{
    _loader->setVisible(_loading);
    _loaderText->setVisible(_loading);
    _button->setLoading(_loading);
    // The button looks the same either way; pressed with a blank field it says which.
    if (!_loading)
        _button->setOnPressed([this] { onSubmit(); });
    else
        _button->setOnPressed({});
}

void StoreDetailScreen::showFailure(const QString &message)
{
    // Above the button, in the column: the action stays in reach.
    _errorBox->setMessage(QString());
    _errorBox->setMessage(message);
}

void StoreDetailScreen::onSubmit()
{
    if (_loading)
        return;
    if (!isValid()) {
        KivoHaptics::heavyImpact();
        const AuthSignupStrings s = strings();
        if (_nameField->text().trimmed().isEmpty())
            _nameField->setErrorText(s.enterStoreName());
        if (_cityField->text().trimmed().isEmpty())
            _cityField->setErrorText(s.enterCity());
        return;
    }
    _errorBox->setMessage(QString());
    KivoHaptics::mediumImpact();
    _loading = true;
    refresh();
    const QString name = _nameField->text().trimmed();
    const QString city = _cityField->text().trimmed();
    if (_args.isAddingNewStore) {
        guarded::startDetached(createStore(_args.category, city, name));
        return;
    }
    AuthCompleteSetupEvent e;
    e.setupToken = _args.setupToken;
    e.fullName = _args.name;
    e.email = _args.email;
    e.storeCategory = _args.category;
    e.storeName = name;
    e.storeCity = city;
    const QString referral = _referralField ? _referralField->text().trimmed() : QString();
    if (!referral.isEmpty())
        e.referralCode = referral;
    guarded::startDetached(_bloc.add(e));
}

QCoro::Task<> StoreDetailScreen::createStore(QString category, QString city, QString name)
{
    QPointer<StoreDetailScreen> self = this;
    std::shared_ptr<StoreRepository> stores = _stores;
    std::expected<StoreModel, QString> result = std::unexpected(kivoStrings().somethingWentWrong());
    if (stores) {
        auto task = stores->createStore(category, city, name);
        result = co_await std::move(task);
    }
    if (!self)
        co_return;
    emit storeCreationAnswered();
    if (result) {
        if (_storeBloc) {
            AddStore add;
            add.store = *result;
            guarded::startDetached(_storeBloc->add(add));
        }
        authGo(this, QStringLiteral("/dashboard"));
        co_return;
    }
    _loading = false;
    refresh();
    showFailure(result.error());
}

void StoreDetailScreen::onAuthState(const AuthState &state)
{
    if (const auto *signedIn = state.as<AuthAuthenticated>()) {
        loadSignedInStores(_storeBloc, signedIn->stores);
        authGo(this, QStringLiteral("/dashboard"));
    } else if (const auto *error = state.as<AuthError>()) {
        _loading = false;
        refresh();
        if (isVisible())
            showFailure(error->message);
    }
}
