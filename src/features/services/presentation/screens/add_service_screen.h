#pragma once

#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/widgets/kivo_page.h"
#include "features/services/data/models/store_service_model.h"

#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class KivoButton;
class Navigator;
class KivoTextField;
class QLabel;
class ServiceRepository;

// The service form, pushed by the catalogue: "Add service", or "Edit service" for the
// service given, with its name, price, description, duration and category. "Save service"
// writes it through the repository; a save closes the page with true (signal `closed` and
// the router's pop), the back button closes it without a result.
class AddServiceScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ServiceRepository> services;
        std::shared_ptr<const Session> session; // the current store
        std::shared_ptr<Navigator> navigator;   // leaves the form
    };

    AddServiceScreen(Dependencies deps, std::optional<StoreServiceModel> service, QWidget *parent = nullptr);

    const std::optional<StoreServiceModel> &service() const { return m_service; }
    bool isSaving() const { return m_saving; }

    KivoTextField *nameField() const { return m_name; }
    KivoTextField *priceField() const { return m_price; }
    KivoTextField *descriptionField() const { return m_description; }
    KivoTextField *durationField() const { return m_duration; }
    KivoTextField *categoryField() const { return m_category; }
    KivoButton *saveButton() const { return m_save; }

    // The map a save sends: "name" trimmed; "price" a whole number (0 when blank or not a
    // whole number); "description" and "category" trimmed (null when empty);
    // "durationMinutes" a whole number (null when blank or not a whole number).
    static QVariantMap formData(const QString &name, const QString &price, const QString &description,
                                const QString &duration, const QString &category);

    void save();

signals:
    // The page closes: `saved` after a successful save.
    void closed(bool saved);

protected:
    void retranslate() override;

private:
    void buildUi();
    void restyle();
    void finish(bool saved);
    QString currencySymbol() const;

    Dependencies m_deps;
    std::optional<StoreServiceModel> m_service;
    bool m_saving = false;

    QWidget *m_content = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_priceLabel = nullptr;
    QLabel *m_priceHelp = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_categoryLabel = nullptr;
    KivoTextField *m_name = nullptr;
    KivoTextField *m_price = nullptr;
    KivoTextField *m_description = nullptr;
    KivoTextField *m_duration = nullptr;
    KivoTextField *m_category = nullptr;
    KivoButton *m_save = nullptr;
};
