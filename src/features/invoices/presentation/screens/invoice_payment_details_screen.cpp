#include "features/invoices/presentation/screens/invoice_payment_details_screen.h"

#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/session/session.h"
#include "core/storage/database/invoice_ops.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/invoices/presentation/invoice_strings.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

const QStringList &InvoicePaymentDetailsScreen::keys()
{
    static const QStringList all = {"momoName", "momoNumber",      "omName",           "omNumber",
                                    "bankName", "bankAccountName", "bankAccountNumber"};
    return all;
}

QVariantMap InvoicePaymentDetailsScreen::detailsFrom(const QList<std::pair<QString, QString>> &fields)
{
    QVariantMap details;
    for (const auto &[key, text] : fields) {
        const QString value = text.trimmed();
        if (!value.isEmpty())
            details.insert(key, value);
    }
    return details;
}

InvoicePaymentDetailsScreen::InvoicePaymentDetailsScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("invoicePaymentDetailsScreen"));
    build();
    load();
}

QString InvoicePaymentDetailsScreen::currentStoreId() const
{
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    return store ? store->id : QString();
}

KivoTextField *InvoicePaymentDetailsScreen::field(const QString &key) const
{
    for (const auto &[k, f] : m_fields)
        if (k == key)
            return f;
    return nullptr;
}

void InvoicePaymentDetailsScreen::build()
{
    const InvoiceStrings s(l10nOf(this));
    setTitle(s.paymentDetails());
    // Texts typed so far survive a rebuild (a language change).
    QHash<QString, QString> typed;
    for (const auto &[key, f] : m_fields)
        typed.insert(key, f->text());
    m_fields.clear();

    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("detailsColumn"));
    QVBoxLayout *col = column.layout;
    QLabel *note = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                             QStringLiteral("detailsNote"));
    note->setText(s.detailsNote());
    note->setWordWrap(true);
    col->addWidget(note);
    struct FieldDef {
        const char *key;
        QString label;
        KivoKeyboardType keyboard;
    };
    const QList<std::pair<QString, QList<FieldDef>>> groups = {
        {QStringLiteral("MTN Mobile Money"),
         {{"momoName", s.momoName(), KivoKeyboardType::text}, {"momoNumber", s.momoNumber(), KivoKeyboardType::phone}}},
        {QStringLiteral("Orange Money"),
         {{"omName", s.omName(), KivoKeyboardType::text}, {"omNumber", s.omNumber(), KivoKeyboardType::phone}}},
        {s.bankTransfer(),
         {{"bankName", s.bankName(), KivoKeyboardType::text},
          {"bankAccountName", s.accountName(), KivoKeyboardType::text},
          {"bankAccountNumber", s.accountNumber(), KivoKeyboardType::text}}},
    };
    for (const auto &[title, fields] : groups) {
        col->addSpacing(20);
        QLabel *heading = kivoLabel(AppTextStyles::label());
        heading->setText(title);
        col->addWidget(heading);
        for (const FieldDef &def : fields) {
            col->addSpacing(10);
            auto *f = new KivoTextField({.hint = def.label, .keyboardType = def.keyboard});
            const QString key = QString::fromLatin1(def.key);
            f->setObjectName(key);
            f->setText(typed.value(key));
            col->addWidget(f);
            m_fields.append({key, f});
        }
    }
    col->addStretch(1);
    outer->addWidget(column.root, 1);
    auto *bar = new QWidget;
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(24, 12, 24, 20);
    m_save = new KivoButton(s.save(), [this] { save(); });
    m_save->setObjectName(QStringLiteral("saveDetails"));
    m_save->setLoading(m_saving);
    m_save->setEnabled(!m_saving);
    barLayout->addWidget(m_save);
    outer->addWidget(bar);
    setBody(page);
}

void InvoicePaymentDetailsScreen::load()
{
    const QString storeId = currentStoreId();
    if (storeId.isEmpty() || !m_deps.book)
        return;
    try {
        const QVariantMap details = m_deps.book->invoicePaymentDetails(storeId);
        for (const auto &[key, f] : m_fields)
            f->setText(details.value(key).toString());
    } catch (...) {
        const InvoiceStrings s(l10nOf(this));
        kivoShowSnackBar(this, failureText(std::current_exception(), s, FailureWording::brief),
                         QColor::fromRgba(KivoColors::failure));
    }
}

void InvoicePaymentDetailsScreen::save()
{
    const QString storeId = currentStoreId();
    if (storeId.isEmpty() || !m_deps.book || m_saving)
        return;
    const InvoiceStrings s(l10nOf(this));
    QList<std::pair<QString, QString>> values;
    for (const auto &[key, f] : m_fields)
        values.append({key, f->text()});
    m_saving = true;
    m_save->setLoading(true);
    try {
        m_deps.book->saveInvoicePaymentDetails(storeId, detailsFrom(values));
    } catch (...) {
        m_saving = false;
        m_save->setLoading(false);
        kivoShowSnackBar(this, failureText(std::current_exception(), s, FailureWording::brief),
                         QColor::fromRgba(KivoColors::failure));
        return;
    }
    m_saving = false;
    m_save->setLoading(false);
    kivoShowSnackBar(this, s.detailsSaved(), KivoSnack::success);
    leave();
}

void InvoicePaymentDetailsScreen::retranslate()
{
    build();
}
