/*
 * Hands C++ functions to the main dispatch queue as a C callback with a context pointer. A posted
 * function moves to the heap and its callback frees it; a waited-for one is only borrowed, as its
 * caller blocks until it has run.
 */
#include "shell/cocoa/main_queue.hpp"

#include "shell/cocoa/foundation.hpp"
#include "shell/cocoa/objc_runtime.hpp"

#include <memory>

namespace quillfrost_hub::shell::cocoa {

namespace {

void run_posted(void* context)
{
    // Declared before the pool, so the function and its captures are destroyed after the pool.
    std::unique_ptr<std::function<void()>> function(static_cast<std::function<void()>*>(context));
    AutoreleasePool pool;
    (*function)();
}

void run_waited_for(void* context)
{
    AutoreleasePool pool;
    (*static_cast<const std::function<void()>*>(context))();
}

}

void CocoaMainQueue::post(std::function<void()> function)
{
    main_queue_async(new std::function<void()>(std::move(function)), run_posted);
}

void CocoaMainQueue::post_after(std::chrono::milliseconds delay, std::function<void()> function)
{
    main_queue_after(delay, new std::function<void()>(std::move(function)), run_posted);
}

CocoaMainQueue& cocoa_main_queue()
{
    static CocoaMainQueue queue;
    return queue;
}

void run_on_main_thread_and_wait(const std::function<void()>& function)
{
    // A synchronous dispatch onto the main queue from the main thread waits for itself.
    if (on_main_thread()) {
        function();
        return;
    }
    // The cast only fits the void* context; run_waited_for restores the const.
    main_queue_sync(const_cast<std::function<void()>*>(&function), run_waited_for);
}

}
