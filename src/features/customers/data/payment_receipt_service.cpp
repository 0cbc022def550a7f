/*
 * Turns a recorded repayment and its store into a numbered, named PDF receipt. The public call
 * hands copies of its collaborators to a free coroutine, which settles the phone first, then
 * awaits in turn the receipt number, the logo bytes, the layout and the PDF. A failure in one step
 * ends the chain, so the caller gets a complete receipt or an exception.
 */
#include "features/customers/data/payment_receipt_service.h"

#include "features/pos/services/receipt_id_generator.h"
#include "features/pos/services/receipt_phone.h"
#include "features/pos/services/receipt_service.h"
#include "features/pos/services/store_logo.h"
#include "features/settings/data/receipt_template_repository.h"

namespace {

// The coroutine takes its dependencies by value: it may outlive the service.
QCoro::Task<PaymentReceiptService::Receipt> buildPaymentReceipt(PaymentReceiptService::Dependencies deps,
                                                                PaymentReceiptService::Repayment repayment,
                                                                StoreModel store, QString language)
{
    // The raw pointers are borrowed from the shared pointers in deps, which the coroutine holds
    // until it ends.
    const std::optional<QString> storePhone = receiptPhone(deps.preferences.get(), store, deps.session.get());

    ReceiptIdGenerator numbers;
    // The task is kept in a named local so that it lives in the coroutine frame across the
    // suspension; the later awaits do the same.
    auto numberTask = numbers.generate(store.id);
    const QString number = co_await std::move(numberTask);

    auto logoTask = StoreLogo::bytes(store.logoUrl);
    const std::optional<QByteArray> logo = co_await std::move(logoTask);
    // This layout stands when no template repository was given; otherwise the store's own replaces
    // it whole.
    ReceiptTemplate layout = ReceiptTemplate::standard();
    if (deps.templates) {
        auto layoutTask = deps.templates->forStore(store.id);
        layout = co_await std::move(layoutTask);
    }

    PaymentReceiptRequest request;
    request.currency = currencyForCode(store.currency);
    request.amountPaid = repayment.amountPaid;
    request.customerName = repayment.customerName;
    request.languageCode = language;
    request.originalAmount = repayment.originalAmount;
    request.paidAt = repayment.paidAt;
    request.paymentMethod = repayment.paymentMethod;
    request.previouslyPaid = repayment.previouslyPaid;
    request.receiptNumber = number;
    request.remainingBalance = repayment.remainingBalance;
    request.storeLocation = store.city;
    request.storeLogoBytes = logo;
    request.storeName = store.name;
    request.storePhone = storePhone;
    request.layout = layout;
    ReceiptService service;
    auto pdfTask = service.generatePaymentReceipt(request);
    const QByteArray pdf = co_await std::move(pdfTask);
    co_return PaymentReceiptService::Receipt{number, pdf,
                                             QStringLiteral("kivo_payment_") + number + QStringLiteral(".pdf")};
}

} // namespace

PaymentReceiptService::PaymentReceiptService(Dependencies deps) : m_deps(std::move(deps)) {}

QCoro::Task<PaymentReceiptService::Receipt> PaymentReceiptService::build(Repayment repayment, StoreModel store,
                                                                         QString languageCode)
{
    // m_deps is copied, not moved, so the service can build further receipts; the other arguments
    // belong to this call alone.
    return buildPaymentReceipt(m_deps, std::move(repayment), std::move(store), std::move(languageCode));
}
