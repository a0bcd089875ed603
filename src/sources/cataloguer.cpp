/*
 * Binds the cataloguer to three objects held by reference, which must outlive it.
 */
#include "sources/cataloguer.h"

namespace ozmir::sources {

Cataloguer::Cataloguer(rclone::Rclone& rclone, catalogue::Repo& repo, status::Service& service)
    : rc_(rclone), repo_(repo), svc_(service) {}

}  // namespace ozmir::sources
