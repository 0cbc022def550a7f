#pragma once

#include "core/widgets/kivo_page.h"

class QLabel;
class QToolButton;

// The questions users ask most, with their answers, in the application's language. Each
// tile opens and closes on its own.
class FaqScreen : public KivoPage {
    Q_OBJECT
public:
    explicit FaqScreen(QWidget *parent = nullptr);

    struct Entry {
        QString q;
        QString a;
    };
    static QList<Entry> entries(bool french);

    QList<QToolButton *> questionButtons() const { return m_questions; }
    QList<QLabel *> answerLabels() const { return m_answers; }

protected:
    void retranslate() override;

private:
    QList<QToolButton *> m_questions;
    QList<QLabel *> m_answers;
};

// One legal document (the terms of service or the privacy policy) as plain text, with the
// date it was last updated.
class LegalScreen : public KivoPage {
    Q_OBJECT
public:
    struct Document {
        QString title;
        QString body;
        QString lastUpdated;
    };
    // "terms" or "privacy" in the given language.
    static Document document(const QString &which, bool french);

    LegalScreen(QString which, QWidget *parent = nullptr);
    QLabel *bodyLabel() const { return m_body; }
    QLabel *updatedLabel() const { return m_updated; }

protected:
    void retranslate() override;

private:
    QString m_which;
    QLabel *m_body = nullptr;
    QLabel *m_updated = nullptr;
};
