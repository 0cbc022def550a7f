/*
 * Lets the user edit a prepared answer, enter the customer's number and then either pass both to
 * the given callback or copy the text. Both buttons read the editor at the moment of the click, so
 * edits are included. Sending closes the sheet, while copying leaves it open.
 */
#include "features/devices/presentation/widgets/whatsapp_answer_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/devices/presentation/device_strings.h"
#include "l10n/app_localizations.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

WhatsAppAnswerSheet::WhatsAppAnswerSheet(QWidget *openedFrom, const QString &answer, Send send)
    : KivoSheetContent(openedFrom), m_send(std::move(send))
{
    setObjectName(QStringLiteral("whatsAppAnswerSheet"));
    const AppLocalizations *l10n = AppLocalizations::of(openedFrom);
    const DeviceStrings s(l10n ? *l10n : AppLocalizations::english());
    QVBoxLayout *column = body();
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("chat"), QColor::fromRgba(KivoColors::whatsAppGreen), 22).pixmap(22, 22));
    auto *heading = new QLabel(s.readyToSend(), this);
    AppStyle::mark(heading, AppStyle::Look::heading);
    head->addWidget(icon);
    head->addWidget(heading, 1);
    column->addLayout(head);

    m_answer = new QPlainTextEdit(answer, this);
    m_answer->setObjectName(QStringLiteral("answerText"));
    // The editor is kept between three and eight lines of the sheet's font, plus 24 pixels of
    // allowance: with a line spacing of 16 that is 72 to 152 pixels.
    m_answer->setMinimumHeight(3 * fontMetrics().lineSpacing() + 24);
    m_answer->setMaximumHeight(8 * fontMetrics().lineSpacing() + 24);
    column->addWidget(m_answer);

    auto *caption = new QLabel(s.customerWhatsApp().toUpper(), this);
    AppStyle::mark(caption, AppStyle::Look::quietGroupCaption);
    column->addWidget(caption);
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("customerNumber"));
    // Digits alone can be typed, so a plus sign or spaces are refused. The pattern also accepts no
    // digits at all, so the callback can receive an empty number. The input hint below merely
    // suggests a keyboard and restricts nothing.
    m_number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_number));
    m_number->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_number->setPlaceholderText(s.withCountryCode(kSampleNumber));
    AppStyle::mark(m_number, AppStyle::Look::sheetField);
    column->addWidget(m_number);

    m_open = makeButton(s.openChat(), true, QStringLiteral("openChat"));
    m_open->setIcon(KivoIcons::material(QStringLiteral("send"), Qt::white, 18));
    AppStyle::mark(m_open, AppStyle::Look::whatsAppButton);
    connect(m_open, &QPushButton::clicked, this, [this] {
        KivoHaptics::mediumImpact();
        // The callback may lead to this sheet being destroyed, so a guarded pointer is taken first
        // and checked before the sheet is touched again. Without a callback the sheet still
        // closes.
        QPointer<WhatsAppAnswerSheet> self = this;
        if (m_send)
            m_send(m_number->text().trimmed(), m_answer->toPlainText());
        if (self)
            if (KivoBottomSheet *sheet = KivoBottomSheet::of(self))
                sheet->close(true);
    });
    column->addWidget(m_open);

    m_copy = makeButton(s.copyAnswer(), false, QStringLiteral("copyAnswer"));
    m_copy->setIcon(KivoIcons::material(QStringLiteral("content_copy"), textColor(), 18));
    // The confirmation text is captured by value because the strings object is local to the
    // constructor.
    connect(m_copy, &QPushButton::clicked, this, [this, copied = s.answerCopied()] {
        QGuiApplication::clipboard()->setText(m_answer->toPlainText());
        KivoHaptics::lightImpact();
        kivoShowSnackBar(this, copied);
    });
    column->addWidget(m_copy);
    // The answer is already filled in, so typing starts at the number.
    setInitialFocus(m_number);
}
