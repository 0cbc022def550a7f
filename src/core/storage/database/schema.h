#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace SQLite {
class Database;
}

// The schema of the local database and the steps that bring older files to it.
//
// Every schema change is additive and can run any number of times: each statement creates a
// table or an index when it is missing or adds one column, and a failing statement (most often
// "duplicate column") is ignored. The steps are numbered by the schema version that introduced
// them and run in the order of additiveSteps(), which is not numeric order.
namespace Schema {

struct Step {
    int number;
    QStringList statements;
};

// Every step in run order (36 steps, 106 statements).
const QList<Step> &additiveSteps();

// Runs, in order, each statement of every step whose number is above `from` and at most `upTo`,
// one statement at a time; a failing statement is ignored. Never throws.
void runAdditiveUpgrades(SQLite::Database &db, int from, int upTo = 1 << 30);

// Creates the 15 typed tables in creation order (typedTableCreateStatements()); throws SQLite::Exception when one
// cannot be created.
void createTypedTables(SQLite::Database &db);

} // namespace Schema
