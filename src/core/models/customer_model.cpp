/*
 * Copies a customer from its database row into the model and turns the model into a JSON object.
 * Neither step checks or recalculates a value, so totalDebt and trustLevel go out as they were
 * stored.
 */
#include "core/models/customer_model.h"

#include "core/models/json_fields.h"

CustomerModel CustomerModel::fromDrift(const CustomersTableData &row)
{
    // Assigns field by field, so a field added to the model keeps its initial value until it gets
    // a line here.
    CustomerModel m;
    m.id = row.id;
    m.storeId = row.storeId;
    m.name = row.name;
    m.phone = row.phone;
    m.totalDebt = row.totalDebt;
    m.trustLevel = row.trustLevel;
    m.notes = row.notes;
    m.email = row.email;
    m.address = row.address;
    m.birthday = row.birthday;
    m.remoteId = row.remoteId;
    return m;
}

QJsonObject CustomerModel::toJson() const
{
    // The last five fields may be empty and so pass through jsonOrNull; the others are written
    // directly.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("storeId"), storeId},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("phone"), phone},
                       {QStringLiteral("totalDebt"), totalDebt},
                       {QStringLiteral("trustLevel"), trustLevel},
                       {QStringLiteral("notes"), jsonOrNull(notes)},
                       {QStringLiteral("email"), jsonOrNull(email)},
                       {QStringLiteral("address"), jsonOrNull(address)},
                       {QStringLiteral("birthday"), jsonOrNull(birthday)},
                       {QStringLiteral("remoteId"), jsonOrNull(remoteId)}};
}
