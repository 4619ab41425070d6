#ifndef PLATFORM_NOTIFICATION_H
#define PLATFORM_NOTIFICATION_H

#include <QString>

namespace platform {

// Shows `summary` and `body` as a desktop notification (the session's
// notification service); false when there is no such service.
bool Notify(const QString &summary, const QString &body, bool failed);

}  // namespace platform

#endif
