#include "sources/cataloguer.h"

namespace ozmir::sources {

Cataloguer::Cataloguer(rclone::Rclone& rclone, status::Service& catalogue) : rc_(rclone), svc_(catalogue) {}

}  // namespace ozmir::sources
