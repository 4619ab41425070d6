#ifndef APP_USAGE_H
#define APP_USAGE_H

namespace app {

// What `orvane --help` prints; the manual page is made from it too.
extern const char *const kUsage;

}  // namespace app

#endif
