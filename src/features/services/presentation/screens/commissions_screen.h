#pragma once

#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/widgets/kivo_page.h"
#include "features/services/data/models/commission_row.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KivoButton;
class QScrollArea;
class ServiceRepository;
class ServicesCenteredMessage;

// One worker's card of the report: the name, under it "<n> services · <revenue> · <rate>%",
// and the commission in the accent colour at the end.
class CommissionCard : public QWidget {
    Q_OBJECT
public:
    CommissionCard(const CommissionRow &row, QWidget *parent = nullptr);
    const CommissionRow &row() const { return m_row; }
    QString nameText() const;
    QString lineText() const;
    QString commissionText() const;

private:
    CommissionRow m_row;
    QLabel *m_name = nullptr;
    QLabel *m_line = nullptr;
    QLabel *m_commission = nullptr;
};

// "/commissions": what each worker of the current store earned on the services they
// performed, as the backend counts it. The body shows the first that applies: a placeholder
// while loading, the error with "Retry", "No commission data yet", else one card per worker
// (pull down to load again). It loads when it opens, on "Retry" and on a pull.
class CommissionsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ServiceRepository> services;
        std::shared_ptr<const Session> session; // the current store
    };
    enum class Body { loading, error, empty, list };

    explicit CommissionsScreen(Dependencies deps, QWidget *parent = nullptr);
    ~CommissionsScreen() override;

    const QList<CommissionRow> &rows() const { return m_rows; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_error; }
    Body shownBody() const;
    QList<CommissionCard *> cards() const { return m_cards; }
    ServicesCenteredMessage *errorMessage() const { return m_errorView; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QScrollArea *listArea() const { return m_list; }

    // Loads the report of the current store (only the latest load's answer is shown).
    QCoro::Task<> load();
    void startLoad();

signals:
    // A load ended and its answer is shown.
    void loaded();

protected:
    void retranslate() override;

private:
    void rebuild();

    Dependencies m_deps;
    QList<CommissionRow> m_rows;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QList<CommissionCard *> m_cards;
    ServicesCenteredMessage *m_errorView = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QScrollArea *m_list = nullptr;
};
