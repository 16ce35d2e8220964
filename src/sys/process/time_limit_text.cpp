#include "sys/process/time_limit_text.hpp"

namespace quillfrost_hub {

namespace {

std::string counted(long long count, const char* unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

std::string duration_text(std::chrono::nanoseconds limit)
{
    using namespace std::chrono;
    if (limit >= hours(1) && limit % hours(1) == nanoseconds::zero())
        return counted(duration_cast<hours>(limit).count(), "hour");
    if (limit >= minutes(1) && limit % minutes(1) == nanoseconds::zero())
        return counted(duration_cast<minutes>(limit).count(), "minute");
    if (limit >= seconds(1) && limit % seconds(1) == nanoseconds::zero())
        return counted(duration_cast<seconds>(limit).count(), "second");
    return counted(ceil<milliseconds>(limit).count(), "millisecond");
}

}

std::string did_not_end_within(std::string_view program, std::chrono::nanoseconds limit)
{
    return std::string(program) + " did not end within " + duration_text(limit);
}

}
