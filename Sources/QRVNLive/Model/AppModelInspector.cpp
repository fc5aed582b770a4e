#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNSupport/Calendar.hpp"

namespace QRVNLive {

const QRVNSupport::Calendar& AppModel::calendar() const {
    static const QRVNSupport::SystemCalendar system;
    return services_.calendar ? *services_.calendar : system;
}

} // namespace QRVNLive
