/*
 * Turns the Objective-C method names the backend sends into SEL values and keeps them in one
 * table. The first call of selectors() registers the names with the runtime; later calls return
 * the same table, so a send such as `send(object, selectors().release)` reads a field and needs no
 * lookup by string. Nothing writes to the table once it is built, so threads can read it without a
 * lock. A selector names a message and not a class, so one entry serves whichever classes answer
 * to it.
 */
#include "shell/cocoa/selectors.hpp"

#include "shell/cocoa/objc_runtime.hpp"

namespace quillfrost_hub::shell::cocoa {

namespace {

// Fills the table by member name. C++ wants designated initializers in the order the struct
// declares its members, so a new selector needs a field there and an entry at the same relative
// place here. A field without an entry still compiles and holds a null SEL.
Selectors look_up_selectors()
{
    // Registration accepts any string, even one no class implements, so a misspelt name passes
    // both the build and this function. It shows only when the message is sent to an object: the
    // Linux branch of send reports it to unknown_selector_handler, if set, and Apple's runtime
    // raises an unrecognized selector exception.
    auto const named = selector_named;
    // The strings must match the Objective-C names exactly, case and colons included. Each colon
    // stands for one argument that send takes after the selector: `center` has none, `addItem:`
    // one, `initWithTitle:action:keyEquivalent:` three.
    return {
        .alloc = named("alloc"),
        .init = named("init"),
        .retain = named("retain"),
        .release = named("release"),
        .responds_to_selector = named("respondsToSelector:"),
        .is_kind_of_class = named("isKindOfClass:"),
        .drain = named("drain"),
        .string_with_utf8_string = named("stringWithUTF8String:"),
        .utf8_string = named("UTF8String"),
        .data_with_bytes_length = named("dataWithBytes:length:"),
        .dictionary_with_objects_for_keys_count = named("dictionaryWithObjects:forKeys:count:"),
        .url_with_string = named("URLWithString:"),
        .absolute_string = named("absoluteString"),
        .components_with_url_resolving_against_base_url = named("componentsWithURL:resolvingAgainstBaseURL:"),
        .percent_encoded_path = named("percentEncodedPath"),
        .request_with_url = named("requestWithURL:"),
        .url = named("URL"),
        .main_document_url = named("mainDocumentURL"),
        .init_with_url_status_code_http_version_header_fields = named("initWithURL:statusCode:HTTPVersion:headerFields:"),
        .value_for_http_header_field = named("valueForHTTPHeaderField:"),
        .shared_application = named("sharedApplication"),
        .set_activation_policy = named("setActivationPolicy:"),
        .appearance_named = named("appearanceNamed:"),
        .set_appearance = named("setAppearance:"),
        .run = named("run"),
        .stop = named("stop:"),
        .other_event_with_type
        = named("otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:data1:data2:"),
        .post_event_at_start = named("postEvent:atStart:"),
        .set_main_menu = named("setMainMenu:"),
        .set_windows_menu = named("setWindowsMenu:"),
        .init_with_title = named("initWithTitle:"),
        .init_with_title_action_key_equivalent = named("initWithTitle:action:keyEquivalent:"),
        .set_key_equivalent_modifier_mask = named("setKeyEquivalentModifierMask:"),
        .separator_item = named("separatorItem"),
        .add_item = named("addItem:"),
        .set_submenu = named("setSubmenu:"),
        .process_info = named("processInfo"),
        .begin_activity_with_options_reason = named("beginActivityWithOptions:reason:"),
        .end_activity = named("endActivity:"),
        .init_with_content_rect_style_mask_backing_defer = named("initWithContentRect:styleMask:backing:defer:"),
        .make_first_responder = named("makeFirstResponder:"),
        .set_content_min_size = named("setContentMinSize:"),
        .set_title = named("setTitle:"),
        .center = named("center"),
        .make_key_and_order_front = named("makeKeyAndOrderFront:"),
        .set_content_view = named("setContentView:"),
        .set_delegate = named("setDelegate:"),
        .set_released_when_closed = named("setReleasedWhenClosed:"),
        .set_background_color = named("setBackgroundColor:"),
        .set_opaque = named("setOpaque:"),
        .color_with_srgb_red_green_blue_alpha = named("colorWithSRGBRed:green:blue:alpha:"),
        .clear_color = named("clearColor"),
        .user_content_controller = named("userContentController"),
        .set_url_scheme_handler_for_url_scheme = named("setURLSchemeHandler:forURLScheme:"),
        .add_script_message_handler_with_reply_content_world_name = named("addScriptMessageHandlerWithReply:contentWorld:name:"),
        .page_world = named("pageWorld"),
        .remove_all_user_scripts = named("removeAllUserScripts"),
        .add_user_script = named("addUserScript:"),
        .init_with_source_injection_time_for_main_frame_only = named("initWithSource:injectionTime:forMainFrameOnly:"),
        .init_with_frame_configuration = named("initWithFrame:configuration:"),
        .set_navigation_delegate = named("setNavigationDelegate:"),
        .set_ui_delegate = named("setUIDelegate:"),
        .load_request = named("loadRequest:"),
        .evaluate_java_script_completion_handler = named("evaluateJavaScript:completionHandler:"),
        .set_under_page_background_color = named("setUnderPageBackgroundColor:"),
        .back_forward_list = named("backForwardList"),
        .current_item = named("currentItem"),
        .back_list = named("backList"),
        .forward_list = named("forwardList"),
        .count = named("count"),
        .object_at_index = named("objectAtIndex:"),
        .request = named("request"),
        .target_frame = named("targetFrame"),
        .response = named("response"),
        .can_show_mime_type = named("canShowMIMEType"),
        .is_main_frame = named("isMainFrame"),
        .frame_info = named("frameInfo"),
        .body = named("body"),
        .set_message_text = named("setMessageText:"),
        .set_informative_text = named("setInformativeText:"),
        .add_button_with_title = named("addButtonWithTitle:"),
        .set_accessory_view = named("setAccessoryView:"),
        .begin_sheet_modal_for_window_completion_handler = named("beginSheetModalForWindow:completionHandler:"),
        .text_field_with_string = named("textFieldWithString:"),
        .set_frame = named("setFrame:"),
        .string_value = named("stringValue"),
        .security_origin = named("securityOrigin"),
        .protocol = named("protocol"),
        .host = named("host"),
        .port = named("port"),
        .did_receive_response = named("didReceiveResponse:"),
        .did_receive_data = named("didReceiveData:"),
        .did_finish = named("didFinish"),
    };
}

}

const Selectors& selectors()
{
    // Built on the first call, whichever thread makes it; others arriving meanwhile wait until it
    // is complete. The struct holds only plain pointers and needs no destructor, so an ObjcRef
    // destroyed late in the process can still read `release` from it.
    static const Selectors looked_up = look_up_selectors();
    return looked_up;
}

}
