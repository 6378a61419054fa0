/*
 * Turns the command line into Options with CLI11, catching dashes typed with a Chinese input
 * method before parsing and rewording CLI11's errors in Chinese. It also supplies the help and
 * version texts. parseInto is the shared entry point, also used by the undo and runs subcommands,
 * and it returns a message instead of throwing. parseArguments then checks conflicts, rebuilds the
 * include and exclude masks in their given order, and splits the positional arguments into search,
 * replacement and folders.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <utility>

namespace pelloran::cli {

namespace {

// Rewords the two CLI11 errors users meet most; any other error keeps CLI11's own wording behind a
// Chinese prefix.
std::string describe(const CLI::ParseError& error) {
    const std::string what = error.what();
    // Keeps only what follows the first colon and its space, that is, the unexpected arguments
    // themselves. Without a colon, the whole message is kept.
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        return "无法识别的参数：" +
               what.substr(what.find(':') == std::string::npos ? 0 : what.find(':') + 2);
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // CLI11 says "--include: 1 required TEXT missing".
        return "选项 " + what.substr(0, what.find(':')) + " 缺少参数";
    }
    return "命令行有误：" + what;
}

// An option typed with a Chinese input method: its dashes come out full width ("－－write")
// or as dashes of text ("—write"). Such an argument would otherwise be taken as the search
// text and the run fail later with a message about something else. Only a known option's name
// behind such dashes is refused; other texts starting with a dash stay texts.
std::optional<std::string> wideDashOption(const CLI::App& app,
                                          const std::vector<std::string>& arguments) {
    // Lists the full-width hyphen-minus, em dash, en dash and ASCII hyphen. ASCII is included so
    // that a mixed prefix such as "-－" is still stripped whole.
    static constexpr std::string_view kDashes[] = {"－", "—", "–", "-"};
    for (const std::string& argument : arguments) {
        // Everything after "--" is text, so checking stops there.
        if (argument == "--") break;
        std::string_view rest = argument;
        std::size_t dashes = 0;
        bool wide = false;
        // Strips dashes in any mix and any count: "－－write" leaves rest "write", with dashes 2 and
        // wide true.
        for (bool more = true; more;) {
            more = false;
            for (const std::string_view dash : kDashes) {
                if (!rest.starts_with(dash)) continue;
                wide = wide || dash != "-";
                rest.remove_prefix(dash.size());
                ++dashes;
                more = true;
                break;
            }
        }
        // Plain ASCII dashes are left to CLI11, and dashes with nothing after them are not an
        // option.
        if (!wide || rest.empty()) continue;
        // A value after "=" is ignored, so "－－color=always" looks up "color".
        const std::string name(rest.substr(0, rest.find('=')));
        for (const CLI::Option* option : app.get_options()) {
            // One dash is compared with short names, more than one with long names. "－w" matches
            // -w, while "—write", having one dash, is compared with the short names only.
            const std::vector<std::string>& names =
                dashes == 1 ? option->get_snames() : option->get_lnames();
            if (std::find(names.begin(), names.end(), name) == names.end()) continue;
            const std::string typed = (dashes == 1 ? "-" : "--") + name;
            return "参数“" + argument + "”用了全角或中文的破折号：选项要写成 " + typed +
                   "；若这是被替换文字，请在它前面加 --";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parseInto(CLI::App& app, std::vector<std::string> arguments) {
    // CLI11 takes the arguments last first.
    std::reverse(arguments.begin(), arguments.end());
    try {
        // Parse errors, including unknown options and missing values, come back as a Chinese
        // message. The caller's vector is untouched because `arguments` is a copy.
        app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        return describe(error);
    }
    return std::nullopt;
}

Parsed parseArguments(std::vector<std::string> arguments) {
    Parsed parsed;
    Options& o = parsed.options;
    CLI::App app("pelloran-cli");
    // A search text such as "/x" is a text, not an option, on every platform.
    app.allow_windows_style_options(false);
    // Removes CLI11's built-in help, so -h/--help is a plain flag that is checked only after the
    // arguments parse without error.
    app.set_help_flag();
    bool help = false;
    bool version = false;
    bool dryRun = false;
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    std::vector<std::string> positionals;
    std::string filesFrom;
    std::string searchFile;
    std::string replacementFile;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("-w,--write", o.write);
    app.add_flag("-n,--dry-run", dryRun);
    app.add_flag("--diff", o.diff);
    std::string color;
    CLI::Option* colorOption = app.add_option("--color", color);
    app.add_flag("--only-matching", o.onlyMatching);
    app.add_flag("-r,--recursive", o.recursive);
    app.add_flag("--hidden", o.hidden);
    app.add_flag("--json", o.json);
    app.add_flag("-q,--quiet", o.quiet);
    app.add_flag("-0,--null", o.nulSeparated);
    // allow_extra_args(false) makes each --include take exactly one value, so the positionals
    // after it are not swallowed as more patterns.
    CLI::Option* include = app.add_option("--include", includes)->allow_extra_args(false);
    CLI::Option* exclude = app.add_option("--exclude", excludes)->allow_extra_args(false);
    CLI::Option* from = app.add_option("--files-from", filesFrom);
    CLI::Option* searchFrom = app.add_option("--search-file", searchFile);
    CLI::Option* replacementFrom = app.add_option("--replacement-file", replacementFile);
    std::string undoDir;
    std::string undoLimit;
    app.add_flag("--no-undo", o.noUndo);
    CLI::Option* undoDirOption = app.add_option("--undo-dir", undoDir);
    CLI::Option* undoLimitOption = app.add_option("--undo-limit", undoLimit);
    app.add_option("--job", o.job);
    app.add_option("arguments", positionals);

    // The dash check runs first, because CLI11 would otherwise accept "－－write" as a positional
    // and make it the search text.
    std::optional<std::string> error = wideDashOption(app, arguments);
    if (!error) error = parseInto(app, std::move(arguments));
    if (error) {
        parsed.kind = Parsed::Kind::error;
        parsed.error = std::move(*error);
        return parsed;
    }
    // Help and version are answered before any check on what is required, so "pelloran-cli --help"
    // alone succeeds.
    if (help) {
        parsed.kind = Parsed::Kind::help;
        return parsed;
    }
    if (version) {
        parsed.kind = Parsed::Kind::version;
        return parsed;
    }
    if (dryRun && o.write) {
        parsed.kind = Parsed::Kind::error;
        parsed.error = "-w/--write 与 -n/--dry-run 不能同时使用";
        return parsed;
    }

    // The masks in the order given, across both options.
    std::size_t nextInclude = 0;
    std::size_t nextExclude = 0;
    // parse_order holds one entry per occurrence of an option, so counting through each vector
    // rebuilds the sequence. For example, "--exclude a --include b --exclude c" gives a excluded,
    // b included, c excluded.
    for (const CLI::Option* option : app.parse_order()) {
        if (option == include && nextInclude < includes.size()) {
            o.masks.push_back({includes[nextInclude++], true});
        } else if (option == exclude && nextExclude < excludes.size()) {
            o.masks.push_back({excludes[nextExclude++], false});
        }
    }
    // Only an explicit --undo-dir conflicts with --no-undo.
    if (o.noUndo && undoDirOption->count() > 0) {
        parsed.kind = Parsed::Kind::error;
        parsed.error = "--no-undo 与 --undo-dir 不能同时使用：不保存原内容时没有撤销记录";
        return parsed;
    }
    // An absent --color, or "auto", leaves o.color as Options initialises it.
    if (colorOption->count() > 0) {
        if (color == "always") {
            o.color = Options::Color::always;
        } else if (color == "never") {
            o.color = Options::Color::never;
        } else if (color != "auto") {
            parsed.kind = Parsed::Kind::error;
            parsed.error = "--color 只能是 auto、always 或 never";
            return parsed;
        }
    }
    if (from->count() > 0) o.filesFrom = filesFrom;
    if (undoDirOption->count() > 0) o.undoDir = undoDir;
    if (undoLimitOption->count() > 0) o.undoLimit = undoLimit;
    if (searchFrom->count() > 0) o.searchFile = searchFile;
    if (replacementFrom->count() > 0) o.replacementFile = replacementFile;

    // Positionals fill the search and then the replacement, skipping whichever comes from a file;
    // the rest are folders. For example, "--search-file s.txt new d1 d2" gives replacement "new"
    // and folders d1 and d2.
    std::size_t next = 0;
    if (!o.searchFile) {
        if (next < positionals.size()) o.search = positionals[next++];
    }
    if (!o.replacementFile) {
        if (next < positionals.size()) o.replacement = positionals[next++];
    }
    if ((!o.searchFile && !o.search) || (!o.replacementFile && !o.replacement)) {
        parsed.kind = Parsed::Kind::error;
        parsed.error = "缺少被替换文字或替换文字";
        return parsed;
    }
    // next never exceeds positionals.size(), so the range is valid even when no folders remain.
    o.folders.assign(positionals.begin() + static_cast<std::ptrdiff_t>(next), positionals.end());
    // Folders may be empty only with --files-from, which supplies the files instead.
    if (o.folders.empty() && !o.filesFrom) {
        parsed.kind = Parsed::Kind::error;
        parsed.error = "缺少文件夹（或 --files-from）";
        return parsed;
    }
    return parsed;
}

// A raw string, so the backslash in %LOCALAPPDATA%\Pelloran prints as typed.
std::string helpText() {
    return R"(用法：pelloran-cli [选项] 被替换文字 替换文字 文件夹...
      pelloran-cli [选项] --files-from 列表 被替换文字 替换文字 [文件夹...]
文件夹之外也可以直接给出文件。

把文件夹中每个 .txt 文件里的“被替换文字”替换为“替换文字”，并以 GBK 保存。
文件可以是 UTF-8、UTF-16、UTF-32 或 GBK；每个文件只按一种编码读取。
带字节顺序标记（EF BB BF）的 UTF-8 去掉标记后读取（窗口程序不读取这种文件）。
默认只预览：不写入、不创建、不删除任何文件，只列出将会发生的事。

写入：
  -w, --write            写入文件（不加此选项只预览）
  -n, --dry-run          只预览（默认如此，供脚本明确写出）
      --only-matching    不含被替换文字的文件保持原样（不转换为 GBK）
      --diff             显示改动的行（统一差异格式；行尾的回车显示为 ^M）
      --color 何时       差异的颜色：auto（默认，仅在终端上）、always 或 never

选择文件：
  -r, --recursive        包括子文件夹（不离开所给的文件夹，同一文件夹只处理一次）
      --hidden           也进入隐藏的子文件夹
      --include 通配符   也选择与通配符相符的文件（可重复）
      --exclude 通配符   不选择与通配符相符的文件（可重复；后给出的优先）
      --files-from 列表  处理列表中的文件，每行一个（“-”为标准输入）；列表按文件的方式读取：
                         有字节顺序标记按 UTF-8/UTF-16/UTF-32，否则整个列表按一种编码
  -0, --null             列表中的文件名以 NUL 分隔（如 find -print0）

文字：
      --search-file 文件       从文件读取被替换文字
      --replacement-file 文件  从文件读取替换文字
                               （四种编码均可；末尾的一个换行符会被去掉）
  --                     此后的参数都不是选项（文字以“-”开头时使用）

撤销（写入时保存每个文件的原内容，见 pelloran-cli undo）：
      --no-undo          不保存原内容，此次写入无法撤销
      --undo-dir 文件夹  撤销记录所在的文件夹（默认 ~/.local/state/pelloran，
                         Windows 为 %LOCALAPPDATA%\Pelloran；只有本用户可以访问）
      --undo-limit 大小  撤销记录的上限（默认 2G；可写 500M、10G 或字节数）；
                         超过上限时先删除最早的记录，仍放不下则不写入任何文件，退出码 2
      --job 名称         给此次运行一个作业名，分批运行（如 xargs -P）的同一作业可一起撤销
  旧的撤销记录在 30 天后删除。

  pelloran-cli undo [运行|--job 名称] [--write] [--json] [--undo-dir 文件夹]
                         撤销一次运行（默认最近一次）：仍是该次运行写入内容的文件恢复原内容；
                         已是原内容的不动；之后被修改、删除或替换的保持不动并说明原因。
                         不加 --write 只预览。
  pelloran-cli runs [--forget 运行|--forget-all] [--json] [--undo-dir 文件夹]
                         列出保存的运行：时间、文件夹、文字、作业、文件数、大小、是否已撤销；
                         --forget 删除一次运行的撤销记录，--forget-all 删除全部。
  以 undo 或 runs 开头的被替换文字前加 --。

输出：
      --json             每个文件输出一行 JSON，最后一行为汇总（JSON Lines，UTF-8）
  -q, --quiet            只输出未完成的文件
  -h, --help             显示此帮助
      --version          显示版本

每行输出：动作 编码 替换次数 路径。
动作：written（已写入）、converted（无匹配，仅转换为 GBK）、unchanged（无需改动）、
      would-write、would-convert（预览）、unsupported（编码格式不支持）、
      read-failed（读取失败）、write-failed（写入失败）、duplicate（与前面的文件相同）。
编码：utf-8、gbk、utf-16le、utf-16be、utf-32le、utf-32be，无则为“-”。
JSON 键：path（非 UTF-8 的路径为 path_base64）、action、reading、replacements、reason、
      refusal（empty、not-text、zero-byte、euro-byte、unholdable）、
      unholdable（reading、code_point、line、column、byte_order_mark）、
      place（零字节或 0x80 的位置：reading、line、column、offset）；
      汇总：summary、mode、files、written、converted（预览为 would_write、would_convert）、
      unchanged、replacements、
      unsupported、failed、interrupted。

预览无法预知所有写入失败：只报告能预知的（只读文件、GBK 无法表示的文件名）。
按 Ctrl-C 在两个文件之间停止：每个文件保持原内容或新内容。

退出码：0 全部完成；1 有文件未完成（编码格式不支持、读取或写入失败）或没有选中任何文件；
        2 用法错误或无法开始；130 被中断。
)";
}

// PELLORAN_VERSION must expand to a string literal, since it is joined to the neighbouring
// literals at compile time.
std::string versionText() {
    return "pelloran-cli (Pelloran) " PELLORAN_VERSION
           "\n"
           "Copyright (C) 2026 example.com\n"
           "No licence has been chosen yet; all rights reserved.\n";
}

}  // namespace pelloran::cli
