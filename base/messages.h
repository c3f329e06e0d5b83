#pragma once

// Every text a user can see, in one place.
namespace cliptidy::messages {

inline constexpr char cannot_open_clipboard[] = "クリップボードを開くことができません";
inline constexpr char out_of_memory[] = "メモリが足りません";
inline constexpr char cannot_set_clipboard_data[] = "クリップボードにデータを設定できません";
inline constexpr char cannot_read_clipboard_data[] = "クリップボードのデータを読み取れません";
inline constexpr char cannot_compare[] = "文字列を比較できません";

inline constexpr char report_caption[] = "アプリケーション エラー";
// The application a Linux desktop names beside the report's notification.
inline constexpr char notification_app_name[] = "cliptidy";
// The report text reads: <type> がモジュール <module> の <address> で発生しました。CR LF
// <message><dot> CR LF
inline constexpr char report_at_module[] = " がモジュール ";
inline constexpr char report_at_address[] = " の ";
inline constexpr char report_raised[] = " で発生しました。\r\n";

}  // namespace cliptidy::messages
