#pragma once

#include "core/widgets/kivo_sheet_content.h"
#include "features/services/data/models/service_job_model.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QWidget>
#include <functional>
#include <optional>

class KivoButton;
class KivoPressable;
class KivoTextField;
class QLabel;
class QLineEdit;
class QPushButton;

// The colour of a job's status: blue in progress, green ready, grey completed, red cancelled,
// the accent for open (and any other value).
QColor jobStatusColor(const QString &status);

// A pill with the status label in semi-bold caption text in the status colour, on the same
// colour at 12 % opacity.
class JobStatusChip : public QWidget {
    Q_OBJECT
public:
    JobStatusChip(const QString &label, const QColor &color, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QColor m_color;
};

// The amount question of the job screens, a sheet: a title, one number field that takes the
// focus at once with the currency symbol before it, "Cancel" and "OK" (Return in the field
// presses it). "OK" answers the field read as a whole number (0 when it is not one, a negative
// number included), capped at the maximum when one is given; "Cancel", Escape, the scrim or
// the window going away answer nothing. It opens without blocking and goes once answered.
class JobAmountPrompt : public KivoSheetContent {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString currencySymbol;
        std::optional<qint64> prefill; // shown when at least 1
        std::optional<qint64> maximum;
        QString cancel;
        QString ok;
    };

    JobAmountPrompt(QWidget *openedFrom, const Options &options);
    static JobAmountPrompt *ask(QWidget *parent, const Options &options,
                                std::function<void(std::optional<qint64>)> done);

    // The answer "OK" gives for `text`.
    static qint64 readAmount(const QString &text, std::optional<qint64> maximum);

    QLabel *titleLabel() const { return m_title; }
    QLineEdit *field() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *okButton() const { return m_ok; }

signals:
    void answered(std::optional<qint64> amount);

private:
    std::optional<qint64> m_maximum;
    QLabel *m_title = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;
    bool m_answered = false;
};

// The new-job sheet: "New job", the label, customer name and customer phone fields, and
// "Create job", which closes it accepted.
class NewJobSheet : public KivoSheetContent {
    Q_OBJECT
public:
    explicit NewJobSheet(QWidget *openedFrom);

    KivoTextField *labelField() const { return m_label; }
    KivoTextField *nameField() const { return m_name; }
    KivoTextField *phoneField() const { return m_phone; }
    KivoButton *createButton() const { return m_create; }

    // A field's text trimmed; none when that leaves nothing.
    static std::optional<QString> trimmedOrNone(const QString &text);

private:
    KivoTextField *m_label = nullptr;
    KivoTextField *m_name = nullptr;
    KivoTextField *m_phone = nullptr;
    KivoButton *m_create = nullptr;
};

// A list sheet of the job screens: a title, then one tappable entry per choice (an optional
// icon, a name, an optional grey line under it, an optional check mark at the end), in a list
// that scrolls when it is taller than the sheet allows. A tap closes the sheet accepted with
// that entry's index.
class JobChoiceSheet : public KivoSheetContent {
    Q_OBJECT
public:
    struct Entry {
        QString icon; // a standard icon's name; empty for none
        QString name;
        QString line;
        bool checked = false;
    };

    // `heightShare`: the most of the window's height the sheet takes.
    JobChoiceSheet(QWidget *openedFrom, const QString &title, const QList<Entry> &entries, double heightShare);

    QLabel *titleLabel() const { return m_title; }
    QList<KivoPressable *> entryWidgets() const { return m_entries; }
    // The index of the entry tapped (none until one is).
    std::optional<int> chosen() const { return m_chosen; }

private:
    QLabel *m_title = nullptr;
    QList<KivoPressable *> m_entries;
    std::optional<int> m_chosen;
};
