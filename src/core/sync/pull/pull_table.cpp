/*
 * Describes a store's pulls as data: each entry ties what to request, and under which list and
 * cursor names, to the function that stores the result. The entries of the together stage stand
 * before those of the oneByOne stage. A path with "{}" has a place for the store id, while the
 * sales and expenses paths have none and set storeIdParameter instead. Fields an entry leaves out
 * take the defaults of PullDescription, and those it names must follow the order of their
 * declaration, as C++ requires of designated initializers.
 */
#include "core/sync/pull/pull.h"

#include "core/sync/pull/store_pulls.h"

namespace SyncPull {

namespace {

using enum PullRequest;
using enum PullStage;

// In the order in which a run starts them.
const PullDescription kPulls[] = {
    {.name = u"products",
     .stage = together,
     .path = u"/stores/{}/products",
     .request = paged,
     .list = u"products",
     .cursor = u"products",
     .run = pullProducts},
    {.name = u"services",
     .stage = together,
     .path = u"/stores/{}/services",
     .request = limited,
     .list = u"services",
     .cursor = u"services",
     .run = pullServices},
    {.name = u"service jobs",
     .stage = together,
     .path = u"/stores/{}/jobs",
     .request = limited,
     .list = u"jobs",
     .cursor = u"service_jobs",
     .run = pullServiceJobs},
    {.name = u"sales",
     .stage = together,
     .path = u"/sales",
     .request = paged,
     .list = u"sales",
     .cursor = u"sales",
     .storeIdParameter = true,
     .nextPage = nextSalesPage,
     .run = pullSales},
    {.name = u"expenses",
     .stage = together,
     .path = u"/expenses",
     .request = single,
     .list = u"expenses",
     .cursor = u"expenses",
     .storeIdParameter = true,
     .run = pullExpenses},
    {.name = u"customers",
     .stage = together,
     .path = u"/stores/{}/customers",
     .request = single,
     .list = u"customers",
     .cursor = u"customers",
     .run = pullCustomers},
    {.name = u"credits",
     .stage = together,
     .path = u"/stores/{}/credits",
     .request = single,
     .list = u"credits",
     .cursor = u"credits",
     .run = pullCredits},
    {.name = u"change-ious",
     .stage = together,
     .path = u"/stores/{}/change-ious",
     .request = single,
     .list = u"changeIous",
     .cursor = u"change_ious",
     .run = pullChangeIous},
    {.name = u"units",
     .stage = oneByOne,
     .path = u"/stores/{}/units",
     .request = paged,
     .list = u"units",
     .cursor = u"units",
     .run = pullUnits},
    {.name = u"passports",
     .stage = oneByOne,
     .path = u"/stores/{}/passports",
     .request = paged,
     .list = u"passports",
     .cursor = u"passports",
     .run = pullPassports},
    {.name = u"swaps",
     .stage = oneByOne,
     .path = u"/stores/{}/swaps",
     .request = limited,
     .list = u"swaps",
     .cursor = u"swaps",
     .run = pullSwaps},
    // One request per local product, made by the pull itself.
    {.name = u"product attributes", .stage = oneByOne, .request = custom, .run = pullProductAttributes},
    {.name = u"invoices",
     .stage = oneByOne,
     .path = u"/stores/{}/invoices",
     .request = limited,
     .list = u"invoices",
     .cursor = u"invoices",
     .run = pullInvoices},
    {.name = u"members",
     .stage = oneByOne,
     .path = u"/stores/{}/employees",
     .request = single,
     .run = pullStoreMembers,
     .failure = u"skipped"},
    {.name = u"categories",
     .stage = oneByOne,
     .path = u"/stores/{}/categories",
     .request = single,
     .run = pullCategoryTemplates,
     .failure = u"skipped"},
};

} // namespace

// The span only points at the table, which has static storage, so a caller may keep it for the
// whole run, across coroutine suspensions too, without copying it.
std::span<const PullDescription> storePulls()
{
    // The length comes from the array itself: a new entry is handed out with no count to update,
    // and its place in the table is its place in the span.
    return kPulls;
}

} // namespace SyncPull
