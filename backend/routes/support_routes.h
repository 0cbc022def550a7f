#pragma once

#include <QString>

class BackendServer;

// The support team's side of the support tickets (tables made on first use): what the
// operator's staff would do from their own tools, for tests and local use.
namespace BackendSupport {
// A reply of the support team on the ticket, unread by the user until they open the thread;
// returns its id (empty for an unknown ticket).
QString addStaffReply(BackendServer &server, const QString &ticketId, const QString &content);
// Closes the ticket: the user can no longer write in it.
void closeTicket(BackendServer &server, const QString &ticketId);
} // namespace BackendSupport
