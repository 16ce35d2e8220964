#pragma once

#include <objc/runtime.h>

namespace quillfrost_hub::shell::cocoa {

// Every selector the backend sends, looked up once. The stand-ins of the tests implement each
// of them under the same name; a selector a stand-in lacks fails the test that sends it.
struct Selectors {
    // NSObject
    SEL alloc;
    SEL init;
    SEL retain;
    SEL release;
    SEL responds_to_selector;
    SEL is_kind_of_class;
    // NSAutoreleasePool
    SEL drain;
    // NSString, NSData, NSDictionary
    SEL string_with_utf8_string;
    SEL utf8_string;
    SEL data_with_bytes_length;
    SEL dictionary_with_objects_for_keys_count;
    // NSURL, NSURLComponents, NSURLRequest, NSHTTPURLResponse
    SEL url_with_string;
    SEL absolute_string;
    SEL components_with_url_resolving_against_base_url;
    SEL percent_encoded_path;
    SEL request_with_url;
    SEL url;
    SEL main_document_url;
    SEL init_with_url_status_code_http_version_header_fields;
    SEL value_for_http_header_field;
    // NSApplication, NSAppearance, NSEvent
    SEL shared_application;
    SEL set_activation_policy;
    SEL appearance_named;
    SEL set_appearance;
    SEL run;
    SEL stop;
    SEL other_event_with_type;
    SEL post_event_at_start;
    SEL set_main_menu;
    SEL set_windows_menu;
    // NSMenu, NSMenuItem
    SEL init_with_title;
    SEL init_with_title_action_key_equivalent;
    SEL set_key_equivalent_modifier_mask;
    SEL separator_item;
    SEL add_item;
    SEL set_submenu;
    // NSProcessInfo
    SEL process_info;
    SEL begin_activity_with_options_reason;
    SEL end_activity;
    // NSWindow, NSColor
    SEL init_with_content_rect_style_mask_backing_defer;
    SEL make_first_responder;
    SEL set_content_min_size;
    SEL set_title;
    SEL center;
    SEL make_key_and_order_front;
    SEL set_content_view;
    SEL set_delegate;
    SEL set_released_when_closed;
    SEL set_background_color;
    SEL set_opaque;
    SEL color_with_srgb_red_green_blue_alpha;
    SEL clear_color;
    // WKWebViewConfiguration, WKUserContentController, WKUserScript, WKContentWorld
    SEL user_content_controller;
    SEL set_url_scheme_handler_for_url_scheme;
    SEL add_script_message_handler_with_reply_content_world_name;
    SEL page_world;
    SEL remove_all_user_scripts;
    SEL add_user_script;
    SEL init_with_source_injection_time_for_main_frame_only;
    // WKWebView, WKBackForwardList, WKNavigationAction, WKNavigationResponse, WKFrameInfo, WKScriptMessage
    SEL init_with_frame_configuration;
    SEL set_navigation_delegate;
    SEL set_ui_delegate;
    SEL load_request;
    SEL evaluate_java_script_completion_handler;
    SEL set_under_page_background_color;
    SEL back_forward_list;
    SEL current_item;
    SEL back_list;
    SEL forward_list;
    SEL count;
    SEL object_at_index;
    SEL request;
    SEL target_frame;
    SEL response;
    SEL can_show_mime_type;
    SEL is_main_frame;
    SEL frame_info;
    SEL body;
    // NSAlert, NSTextField (an NSView)
    SEL set_message_text;
    SEL set_informative_text;
    SEL add_button_with_title;
    SEL set_accessory_view;
    SEL begin_sheet_modal_for_window_completion_handler;
    SEL text_field_with_string;
    SEL set_frame;
    SEL string_value;
    // WKFrameInfo's WKSecurityOrigin
    SEL security_origin;
    SEL protocol;
    SEL host;
    SEL port;
    // WKURLSchemeTask
    SEL did_receive_response;
    SEL did_receive_data;
    SEL did_finish;
};

const Selectors& selectors();

}
