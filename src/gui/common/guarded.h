#pragma once

#include "gui/common/ui_prompts.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

namespace gui {

// The edge of a slot that calls the core: runs job and shows a thrown std::exception in the error box
// over parent (show_error), so that no exception crosses the event loop. For a job without a result,
// whether it ran to its end.
template <typename Job>
requires std::is_void_v<std::invoke_result_t<Job>>
bool guarded(QWidget* parent, Job&& job)
{
    try {
        std::forward<Job>(job)();
        return true;
    } catch (const std::exception& e) {
        show_error(parent, e);
        return false;
    }
}

// The same for a job with a result: the result, or empty after a failure.
template <typename Job>
requires(!std::is_void_v<std::invoke_result_t<Job>>) std::optional<std::invoke_result_t<Job>> guarded(
    QWidget* parent, Job&& job)
{
    try {
        return std::forward<Job>(job)();
    } catch (const std::exception& e) {
        show_error(parent, e);
        return std::nullopt;
    }
}

} // namespace gui
