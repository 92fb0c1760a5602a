/*
 * Turns a fixed table of colour rows into theme definitions once, and derives from a definition
 * the QPalette and the style sheet that dress the widgets. Both derivations take their primary
 * from heldPrimary, so its contrast with the card is settled in one place, by the search behind
 * legibleOnAll. That search rests on relativeLuminance and contrastRatio, which the gradient
 * helpers use as well. The shared state is the theme list, which stays as built, and two
 * per-thread caches (luminances and legible answers) that save time and do not alter a result. The
 * functions can be called in any order.
 */
#include "theme/app_theme.h"

#include <QByteArray>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Rows are filled by position, so the field order here is the column order of the table below.
// Moving or inserting a colour field still compiles, since the colours share one type, but shifts
// the following colours into the wrong roles in each row.
struct RawTheme {
    int id;
    QString name;
    QString emoji;
    bool isDark;
    // In row 1, 0xFF667EEA is the primary, 0xFF5568D3 its variant, and so on to the accent. The
    // card and the navigation bar carry an alpha below FF: 0xFAFFFFFF is white at 250 of 255,
    // about 98 % opaque. Code that needs a solid ground has to pass them through opaque() first.
    QRgb primary, primaryVariant, secondary, text, subText, inputFill, card, navBar, accent;
    // The stops run from one end of the gradient to the other, and their order matters:
    // gradientTone and isDarkGradient weigh the two ends double, and paletteFor takes the first as
    // the window's colour.
    QList<QRgb> bgGradient;
    QList<QRgb> buttonGradient;
};

// Colours are AARRGGBB.
const QList<RawTheme>& rawThemes() {
    // clang-format off
    static const QList<RawTheme> rows = {
    {1, QStringLiteral("紫蓝毛玻璃"), QStringLiteral("🎨"), false, 0xFF667EEA, 0xFF5568D3, 0xFF764BA2, 0xFF1F2937, 0xFF6B7280, 0xFFF9FAFB, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF667EEA, {0xFF667EEA, 0xFF764BA2}, {0xFF667EEA, 0xFF764BA2}},
    {2, QStringLiteral("暗黑霓虹"), QStringLiteral("💜"), true, 0xFF00F5FF, 0xFF00C8D4, 0xFFFF006E, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFF00F5FF, {0xFF0C0C1D, 0xFF1A1A3E, 0xFF2D1B69}, {0xFF00F5FF, 0xFFFF006E}},
    {3, QStringLiteral("森林绿意"), QStringLiteral("🌿"), false, 0xFF2D8659, 0xFF1A6B3C, 0xFFD4A843, 0xFF2A1F0E, 0xFF6B5A3E, 0xFFF5F0E8, 0xFAF5F0E8, 0xF2F5F0E8, 0xFFD4A843, {0xFF1A472A, 0xFF2D8659, 0xFF1A5C38}, {0xFF2D8659, 0xFFD4A843}},
    {4, QStringLiteral("深海蔚蓝"), QStringLiteral("🌊"), false, 0xFFFF6B35, 0xFFE05520, 0xFF64FFDA, 0xFF1A3A4A, 0xFF2A6070, 0xFFEAF8FC, 0xFAFFFFFF, 0xF2FFFFFF, 0xFFFF6B35, {0xFF2193B0, 0xFF6DD5ED}, {0xFFFF6B35, 0xFF64FFDA}},
    {5, QStringLiteral("玫瑰金"), QStringLiteral("🌹"), false, 0xFFE88FA0, 0xFFD47088, 0xFFD4A078, 0xFF5A2030, 0xFF8A5060, 0xFFFFF0F5, 0xFAFFF0F5, 0xF2FFF0F5, 0xFFE88FA0, {0xFFF5C6C6, 0xFFE8A0B0, 0xFFD4A078}, {0xFFE88FA0, 0xFFD4A078}},
    {6, QStringLiteral("赛博朋克"), QStringLiteral("⚡"), true, 0xFFA855F7, 0xFF9333EA, 0xFF06B6D4, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFFA855F7, {0xFF0A0A2E, 0xFF1A0A3E, 0xFF0D0520}, {0xFFA855F7, 0xFF06B6D4}},
    {7, QStringLiteral("中国红"), QStringLiteral("🏮"), false, 0xFFF59E0B, 0xFFD97706, 0xFFDC2626, 0xFF3A0808, 0xFF6B1A1A, 0xFFFFF5F0, 0xFAFFFAF5, 0xF2FFFAF5, 0xFFF59E0B, {0xFFCB2D3E, 0xFFEF473A}, {0xFFF59E0B, 0xFFDC2626}},
    {8, QStringLiteral("极光紫"), QStringLiteral("🌌"), false, 0xFF7C3AED, 0xFF6D28D9, 0xFFC084FC, 0xFF2D1A5E, 0xFF5A3A8E, 0xFFF8F0FF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF7C3AED, {0xFFA18CD1, 0xFFFBC2EB, 0xFF84FAB0}, {0xFF7C3AED, 0xFFC084FC}},
    {9, QStringLiteral("冰川蓝"), QStringLiteral("🧊"), false, 0xFF0284C7, 0xFF0369A1, 0xFF38BDF8, 0xFF0C4A6E, 0xFF1E6A9A, 0xFFF0F9FF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF0284C7, {0xFF89F7FE, 0xFF66A6FF}, {0xFF0284C7, 0xFF38BDF8}},
    {10, QStringLiteral("熔岩黑"), QStringLiteral("🔥"), true, 0xFFF97316, 0xFFEA580C, 0xFFFBBF24, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFFF97316, {0xFF1A0A0A, 0xFF2D1515, 0xFF1A0A0A}, {0xFFF97316, 0xFFFBBF24}},
    {11, QStringLiteral("薄荷清新"), QStringLiteral("🍀"), false, 0xFF10B981, 0xFF059669, 0xFFD4A574, 0xFF064E3B, 0xFF5A8A70, 0xFFF0FDF4, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF10B981, {0xFFA8E6CF, 0xFFDCEDC1, 0xFFFFD3A5}, {0xFF10B981, 0xFFD4A574}},
    {12, QStringLiteral("暗夜蓝"), QStringLiteral("🌙"), true, 0xFF94A3B8, 0xFF64748B, 0xFFE2E8F0, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFF94A3B8, {0xFF020617, 0xFF0F172A, 0xFF020617}, {0xFF94A3B8, 0xFFE2E8F0}},
    {13, QStringLiteral("樱花粉"), QStringLiteral("🌸"), false, 0xFFEC4899, 0xFFDB2777, 0xFFF9A8D4, 0xFF831843, 0xFF9D174D, 0xFFFEF2F8, 0xFAFCE4EC, 0xF2FCE4EC, 0xFFEC4899, {0xFFFCE4EC, 0xFFF8BBD0, 0xFFF48FB1}, {0xFFEC4899, 0xFFF9A8D4}},
    {14, QStringLiteral("日落橙"), QStringLiteral("🌅"), false, 0xFFEA580C, 0xFFC2410C, 0xFFF97316, 0xFF5A2800, 0xFF7A4010, 0xFFFFFBEB, 0xFAFFFFFF, 0xF2FFFFFF, 0xFFEA580C, {0xFFFA709A, 0xFFFEE140}, {0xFFEA580C, 0xFFF97316}},
    {15, QStringLiteral("热带青"), QStringLiteral("🏝️"), false, 0xFF0D9488, 0xFF0F766E, 0xFF14B8A6, 0xFF064E3B, 0xFF0F766E, 0xFFECFDF5, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF0D9488, {0xFF43E97B, 0xFF38F9D7}, {0xFF0D9488, 0xFF14B8A6}},
    {16, QStringLiteral("皇家金"), QStringLiteral("👑"), false, 0xFFB45309, 0xFF92400E, 0xFFD97706, 0xFF451A03, 0xFF78350F, 0xFFFFFBEB, 0xFAFFFFFF, 0xF2FFFFFF, 0xFFB45309, {0xFFF7971E, 0xFFFFD200}, {0xFFB45309, 0xFFD97706}},
    {17, QStringLiteral("薰衣草梦"), QStringLiteral("💜"), false, 0xFF8B5CF6, 0xFF7C3AED, 0xFFC4B5FD, 0xFF4C1D95, 0xFF6D28D9, 0xFFF5F3FF, 0xFAEDE9FE, 0xF2EDE9FE, 0xFF8B5CF6, {0xFFEDE9FE, 0xFFDDD6FE, 0xFFC4B5FD}, {0xFF8B5CF6, 0xFFC4B5FD}},
    {18, QStringLiteral("沙漠金"), QStringLiteral("🏜️"), false, 0xFFC2956B, 0xFFA67C52, 0xFFDEB887, 0xFF451A03, 0xFF78350F, 0xFFFFFBEB, 0xFAFEF3C7, 0xF2FEF3C7, 0xFFC2956B, {0xFFFEF3C7, 0xFFFDE68A, 0xFFFCD34D}, {0xFFC2956B, 0xFFDEB887}},
    {19, QStringLiteral("翡翠夜"), QStringLiteral("💎"), false, 0xFF059669, 0xFF047857, 0xFF10B981, 0xFF064E3B, 0xFF047857, 0xFFECFDF5, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF059669, {0xFF11998E, 0xFF38EF7D}, {0xFF059669, 0xFF10B981}},
    {20, QStringLiteral("珊瑚礁"), QStringLiteral("🪸"), false, 0xFFFB7185, 0xFFF43F5E, 0xFF38BDF8, 0xFF881337, 0xFF9F1239, 0xFFFFF1F2, 0xFAFFF1F2, 0xF2FFF1F2, 0xFFFB7185, {0xFFFFF1F2, 0xFFFECDD3, 0xFFFDA4AF}, {0xFFFB7185, 0xFF38BDF8}},
    {21, QStringLiteral("紫罗兰风暴"), QStringLiteral("🌪️"), false, 0xFFC084FC, 0xFFA855F7, 0xFF8B5CF6, 0xFF2E1065, 0xFF4C1D95, 0xFFF5F3FF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFFC084FC, {0xFF8E2DE2, 0xFF4A00E0}, {0xFFC084FC, 0xFF8B5CF6}},
    {22, QStringLiteral("北极银"), QStringLiteral("❄️"), false, 0xFF475569, 0xFF334155, 0xFF94A3B8, 0xFF0F172A, 0xFF475569, 0xFFF8FAFC, 0xFAF8FAFC, 0xF2F8FAFC, 0xFF475569, {0xFFF8FAFC, 0xFFE2E8F0, 0xFFCBD5E1}, {0xFF475569, 0xFF94A3B8}},
    {23, QStringLiteral("竹叶青"), QStringLiteral("🎋"), false, 0xFF059669, 0xFF047857, 0xFF34D399, 0xFF064E3B, 0xFF065F46, 0xFFECFDF5, 0xFAECFDF5, 0xF2ECFDF5, 0xFF059669, {0xFFECFDF5, 0xFFA7F3D0, 0xFF6EE7B7}, {0xFF059669, 0xFF34D399}},
    {24, QStringLiteral("赤血红"), QStringLiteral("🩸"), false, 0xFFFCA5A5, 0xFFF87171, 0xFFEF4444, 0xFF3A0808, 0xFF6B1A1A, 0xFFFEF2F2, 0xFAFFFFFF, 0xF2FFFFFF, 0xFFFCA5A5, {0xFFED213A, 0xFF93291E}, {0xFFFCA5A5, 0xFFEF4444}},
    {25, QStringLiteral("桃花粉"), QStringLiteral("🍑"), false, 0xFFF97316, 0xFFEA580C, 0xFFFDBA74, 0xFF7C2D12, 0xFF9A3412, 0xFFFFF7ED, 0xFAFFF7ED, 0xF2FFF7ED, 0xFFF97316, {0xFFFFF7ED, 0xFFFFEDD5, 0xFFFED7AA}, {0xFFF97316, 0xFFFDBA74}},
    {26, QStringLiteral("海军蓝"), QStringLiteral("⚓"), false, 0xFF1D4ED8, 0xFF1E40AF, 0xFF3B82F6, 0xFF1E3A5F, 0xFF2563EB, 0xFFEFF6FF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF1D4ED8, {0xFF2193B0, 0xFF6DD5ED}, {0xFF1D4ED8, 0xFF3B82F6}},
    {27, QStringLiteral("琥珀光"), QStringLiteral("🍯"), false, 0xFFB45309, 0xFF92400E, 0xFFD97706, 0xFF451A03, 0xFF78350F, 0xFFFFFBEB, 0xFAFFFFFF, 0xF2FFFFFF, 0xFFB45309, {0xFFF2994A, 0xFFF2C94C}, {0xFFB45309, 0xFFD97706}},
    {28, QStringLiteral("春日草原"), QStringLiteral("🌱"), false, 0xFF16A34A, 0xFF15803D, 0xFF4ADE80, 0xFF14532D, 0xFF166534, 0xFFF0FDF4, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF16A34A, {0xFF56AB2F, 0xFFA8E063}, {0xFF16A34A, 0xFF4ADE80}},
    {29, QStringLiteral("暮光紫"), QStringLiteral("🌆"), false, 0xFF7C3AED, 0xFF6D28D9, 0xFFA855F7, 0xFF3B0764, 0xFF581C87, 0xFFFAF5FF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF7C3AED, {0xFFA18CD1, 0xFFFBC2EB}, {0xFF7C3AED, 0xFFA855F7}},
    {30, QStringLiteral("海洋青"), QStringLiteral("🐋"), false, 0xFF0891B2, 0xFF0E7490, 0xFF06B6D4, 0xFF164E63, 0xFF0E7490, 0xFFECFEFF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF0891B2, {0xFF36D1DC, 0xFF5B86E5}, {0xFF0891B2, 0xFF06B6D4}},
    {31, QStringLiteral("秋枫"), QStringLiteral("🍁"), false, 0xFFC2410C, 0xFF9A3412, 0xFFEA580C, 0xFF431407, 0xFF7C2D12, 0xFFFFF7ED, 0xFAFFFFFF, 0xF2FFFFFF, 0xFFC2410C, {0xFFF2994A, 0xFFF2C94C}, {0xFFC2410C, 0xFFEA580C}},
    {32, QStringLiteral("钢铁蓝"), QStringLiteral("⚙️"), false, 0xFF1D4ED8, 0xFF1E40AF, 0xFF3B82F6, 0xFF1E3A5F, 0xFF334155, 0xFFEFF6FF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF1D4ED8, {0xFF89CFF0, 0xFF667EEA}, {0xFF1D4ED8, 0xFF3B82F6}},
    {33, QStringLiteral("糖果粉"), QStringLiteral("🍬"), false, 0xFFEC4899, 0xFFDB2777, 0xFFF472B6, 0xFF831843, 0xFF9D174D, 0xFFFDF2F8, 0xFAFDF2F8, 0xF2FDF2F8, 0xFFEC4899, {0xFFFDF2F8, 0xFFFBCFE8, 0xFFF9A8D4}, {0xFFEC4899, 0xFFF472B6}},
    {34, QStringLiteral("丛林深处"), QStringLiteral("🌿"), false, 0xFF15803D, 0xFF166534, 0xFF22C55E, 0xFF052E16, 0xFF14532D, 0xFFF0FDF4, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF15803D, {0xFF134E5E, 0xFF71B280}, {0xFF15803D, 0xFF22C55E}},
    {35, QStringLiteral("星尘紫"), QStringLiteral("✨"), true, 0xFF7C3AED, 0xFF6D28D9, 0xFF2563EB, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFF7C3AED, {0xFF030014, 0xFF0A0028, 0xFF05001A}, {0xFF7C3AED, 0xFF2563EB}},
    {36, QStringLiteral("焦糖拿铁"), QStringLiteral("☕"), false, 0xFF92400E, 0xFF78350F, 0xFFB45309, 0xFF451A03, 0xFF78350F, 0xFFFAF5EF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFFB45309, {0xFFE8D5C0, 0xFFC2956B}, {0xFF92400E, 0xFFB45309}},
    {37, QStringLiteral("电光蓝"), QStringLiteral("⚡"), false, 0xFF0077B6, 0xFF005F8D, 0xFF00B4D8, 0xFF023E58, 0xFF005F73, 0xFFF0F9FF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF0077B6, {0xFF00D2FF, 0xFF3A7BD5}, {0xFF0077B6, 0xFF00B4D8}},
    {38, QStringLiteral("酒红"), QStringLiteral("🍷"), false, 0xFFBE123C, 0xFF9F1239, 0xFFE11D48, 0xFF3A0810, 0xFF6B1520, 0xFFFFF1F2, 0xFAFFF8F8, 0xF2FFF8F8, 0xFFBE123C, {0xFF8E0E00, 0xFF1F1C18}, {0xFFBE123C, 0xFFE11D48}},
    {39, QStringLiteral("橄榄绿"), QStringLiteral("🪖"), false, 0xFF4D7C0F, 0xFF3F6212, 0xFF65A30D, 0xFF1A2E05, 0xFF365314, 0xFFF7FEE7, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF4D7C0F, {0xFF9DC53F, 0xFF5A7D2A}, {0xFF4D7C0F, 0xFF65A30D}},
    {40, QStringLiteral("柔彩梦幻"), QStringLiteral("🎨"), false, 0xFF8B5CF6, 0xFF7C3AED, 0xFFEC4899, 0xFF3B0764, 0xFF581C87, 0xFFFAF5FF, 0xFAFAF5FF, 0xF2FAF5FF, 0xFF8B5CF6, {0xFFFDF2F8, 0xFFEDE9FE, 0xFFDBEAFE}, {0xFF8B5CF6, 0xFFEC4899}},
    {41, QStringLiteral("巧克力"), QStringLiteral("🍫"), false, 0xFF78350F, 0xFF451A03, 0xFF92400E, 0xFF451A03, 0xFF78350F, 0xFFFAF5EF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF78350F, {0xFFC2956B, 0xFFD4A574, 0xFFA67C52}, {0xFF78350F, 0xFF92400E}},
    {42, QStringLiteral("天空白云"), QStringLiteral("☁️"), false, 0xFF3B82F6, 0xFF2563EB, 0xFF93C5FD, 0xFF1E3A5F, 0xFF1E40AF, 0xFFEFF6FF, 0xFAFFFFFF, 0xF2FFFFFF, 0xFF3B82F6, {0xFFA1C4FD, 0xFFC2E9FB}, {0xFF3B82F6, 0xFF93C5FD}},
    {43, QStringLiteral("霓虹绿"), QStringLiteral("💚"), true, 0xFF39FF14, 0xFF32CD0F, 0xFF00FF88, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFF39FF14, {0xFF0A0A0A, 0xFF1A1A2E, 0xFF0A0A0A}, {0xFF39FF14, 0xFF00FF88}},
    {44, QStringLiteral("复古玫瑰"), QStringLiteral("🌹"), false, 0xFFBE4A5A, 0xFFA33A4A, 0xFFD4A07A, 0xFF4A1520, 0xFF7C2D3A, 0xFFFEF2F0, 0xFAFEF2F0, 0xF2FEF2F0, 0xFFBE4A5A, {0xFFFEF2F0, 0xFFF5E6E0, 0xFFEDD5CC}, {0xFFBE4A5A, 0xFFD4A07A}},
    {45, QStringLiteral("极致纯黑"), QStringLiteral("⬛"), true, 0xFFE0E0E0, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFFE0E0E0, {0xFF0A0A0A, 0xFF111111, 0xFF0A0A0A}, {0xFFE0E0E0, 0xFFFFFFFF}},
    {46, QStringLiteral("碳黑科技"), QStringLiteral("💎"), true, 0xFF00D4FF, 0xFF00A8CC, 0xFF0066FF, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFF00D4FF, {0xFF0D0D14, 0xFF151520, 0xFF0D0D14}, {0xFF00D4FF, 0xFF0066FF}},
    {47, QStringLiteral("深空黑"), QStringLiteral("🌌"), true, 0xFFA78BFA, 0xFF8B5CF6, 0xFF60A5FA, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFFA78BFA, {0xFF050510, 0xFF0A0A20, 0xFF050515}, {0xFFA78BFA, 0xFF60A5FA}},
    {48, QStringLiteral("黑曜金"), QStringLiteral("🏆"), true, 0xFFF59E0B, 0xFFD97706, 0xFFFBBF24, 0xFFE6E9F0, 0xFF969BA8, 0xE0262A33, 0xF521252E, 0xF21B1F27, 0xFFF59E0B, {0xFF0A0A0A, 0xFF121212, 0xFF0A0A0A}, {0xFFF59E0B, 0xFFFBBF24}},
    {49, QStringLiteral("金质暗夜"), QStringLiteral("🏛️"), true, 0xFFC7B47A, 0xFFB59A5C, 0xFF526B7C, 0xFFF2EEE5, 0xFFB9B0A2, 0xFF18191B, 0xF518191B, 0xF5222325, 0xFFC7B47A, {0xFF0F172A, 0xFF1E293B, 0xFF334155}, {0xFFC7B47A, 0xFF526B7C}},
    {50, QStringLiteral("午夜玫瑰金"), QStringLiteral("🌹"), true, 0xFFE8B4B8, 0xFFD4949A, 0xFFD4838D, 0xFFF5EEF0, 0xFFC0A8B0, 0xFF16101C, 0xF516101C, 0xF51E1626, 0xFFE8B4B8, {0xFF110A16, 0xFF1A1025, 0xFF241530}, {0xFFE8B4B8, 0xFFD4838D}},
    {51, QStringLiteral("古铜暗夜"), QStringLiteral("🏺"), true, 0xFFCD7F32, 0xFFB06A28, 0xFF8B6914, 0xFFF2ECE0, 0xFFB8A888, 0xFF16120C, 0xF516120C, 0xF51E1810, 0xFFCD7F32, {0xFF0F0C08, 0xFF1A1410, 0xFF211A14}, {0xFFCD7F32, 0xFF8B6914}},
    {52, QStringLiteral("翠玉暗夜"), QStringLiteral("🟢"), true, 0xFF5FA882, 0xFF4A8A6A, 0xFF2D6A4F, 0xFFEEF5F0, 0xFFA0B8A8, 0xFF0E1612, 0xF50E1612, 0xF5141E18, 0xFF5FA882, {0xFF080F0B, 0xFF0F1A14, 0xFF142218}, {0xFF5FA882, 0xFF2D6A4F}},
    {53, QStringLiteral("血月暗夜"), QStringLiteral("🩸"), true, 0xFFE63946, 0xFFC62D3A, 0xFFA4161A, 0xFFF5EAEA, 0xFFC0A0A0, 0xFF180E0E, 0xF5180E0E, 0xF5221414, 0xFFE63946, {0xFF100808, 0xFF1A0C0C, 0xFF241010}, {0xFFE63946, 0xFFA4161A}},
    {54, QStringLiteral("霜铁暗夜"), QStringLiteral("❄️"), true, 0xFFA8C4D8, 0xFF8AA8C0, 0xFF6B8EA8, 0xFFE8F0F6, 0xFFA0B0C0, 0xFF121820, 0xF5121820, 0xF51A222C, 0xFFA8C4D8, {0xFF0C1014, 0xFF141A22, 0xFF1A222E}, {0xFFA8C4D8, 0xFF6B8EA8}},
    };
    // clang-format on
    return rows;
}

// Keeps the order and the alpha of the raw values; an empty list stays empty, which the gradient
// functions below accept.
QList<QColor> colors(const QList<QRgb>& raw) {
    QList<QColor> out;
    out.reserve(raw.size());
    for (QRgb c : raw) out.append(QColor::fromRgba(c));
    return out;
}

// The one place where raw values become QColor. Table order is kept, and it matters: themeById
// falls back to whichever theme comes first.
QList<AppThemeDef> buildThemes() {
    QList<AppThemeDef> out;
    for (const RawTheme& r : rawThemes()) {
        AppThemeDef d;
        d.id = r.id;
        d.name = r.name;
        d.emoji = r.emoji;
        d.isDark = r.isDark;
        // fromRgba is needed because QColor's constructor from a QRgb ignores the alpha byte: a
        // card of 0xF521252E would come out fully opaque.
        d.primary = QColor::fromRgba(r.primary);
        d.primaryVariant = QColor::fromRgba(r.primaryVariant);
        d.secondary = QColor::fromRgba(r.secondary);
        d.text = QColor::fromRgba(r.text);
        d.subText = QColor::fromRgba(r.subText);
        d.inputFill = QColor::fromRgba(r.inputFill);
        d.card = QColor::fromRgba(r.card);
        d.navBar = QColor::fromRgba(r.navBar);
        d.accent = QColor::fromRgba(r.accent);
        d.bgGradient = colors(r.bgGradient);
        d.buttonGradient = colors(r.buttonGradient);
        out.append(d);
    }
    return out;
}

// Undoes the sRGB encoding of one channel in 0..1, as the WCAG luminance formula asks: a straight
// line near black, a power curve above it. An encoded 0.5 gives about 0.214, which is why
// luminances cannot be taken from the raw channels.
double linear(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0) * c.alphaF());
    return c;
}

// For grounds that must hide what is under them, and for contrast sums, where a see-through ground
// would have no colour of its own.
QColor opaque(QColor c) {
    c.setAlpha(255);
    return c;
}

// Writes the alpha as a whole number up to 255, a form Qt style sheets accept though web CSS
// counts from 0 to 1. Opaque white becomes "rgba(255, 255, 255, 255)". No percent sign is written,
// which the placeholder replacement in styleSheetFor relies on.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Works out the derived tones, then fills a fixed template whose %NAME% marks stand for them. The
// selectors on kitText and kitVariant match dynamic properties set on the widgets. Qt does not
// re-evaluate such a selector by itself when the property changes later, so a widget already
// polished needs its style applied again.
QString styleSheetFor(const AppThemeDef& t) {
    // paletteFor makes the same choice of ink. The two must stay alike, or a label drawn from the
    // palette would differ from one drawn by the style sheet on the same primary.
    const QColor onPrimary = t.isDark ? QColor(Qt::black) : QColor(Qt::white);
    const QColor primary = heldPrimary(t);
    const QColor divider = withAlpha(t.subText, 0.25);
    // Menus, tooltips and dialogs are windows of their own with no page beneath them to show
    // through, so they take the card's colour without its slight transparency.
    const QColor surface = opaque(t.card);
    // Dialog buttons read dismiss first and confirm at the right end on every platform
    // (QDialogButtonBox's button-layout 3); the platforms' own orders differ.
    // Dark themes take a lighter red: the usual one is too dim on their cards.
    const QColor danger = QColor::fromRgba(t.isDark ? 0xFFEF5350 : 0xFFE53935);
    // Scroll areas lie on whatever is under them; the text editors among them (QPlainTextEdit,
    // QTextEdit) come after and keep the fields' fill and border.
    QString s = QStringLiteral(R"(
QAbstractScrollArea { background: transparent; border: none; }
QAbstractScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; }
QLabel[kitText="titleLarge"] { color: %ACCENT%; font-weight: 700; }
QLabel[kitText="titleMedium"] { color: %TEXT%; font-weight: 600; }
QLabel[kitText="bodySmall"] { color: %SUBTEXT%; }
QToolTip { background: %SURFACE%; color: %TEXT%; border: 1px solid %DIVIDER%; border-radius: 6px; padding: 4px 6px; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
  background: %INPUT%; color: %TEXT%; border: 1px solid %PRIMARY30%; border-radius: 12px; padding: 6px 10px;
  selection-background-color: %PRIMARY%; selection-color: %ONPRIMARY%; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {
  border: 2px solid %PRIMARY%; padding: 5px 9px; }
QLineEdit:disabled, QComboBox:disabled { color: %SUBTEXT%; }
QLineEdit[echoMode="2"] { lineedit-password-character: 8226; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView { background: %SURFACE%; color: %TEXT%; border: 1px solid %DIVIDER%;
  selection-background-color: %PRIMARY12%; selection-color: %TEXT%; outline: none; }
QPushButton { background: %PRIMARY%; color: %ONPRIMARY%; border: none; border-radius: 24px; padding: 14px 24px; min-height: 20px; font-weight: 600; }
QPushButton:hover { background: %PRIMARYHOVER%; }
QPushButton:pressed { background: %PRIMARYVARIANT%; }
QPushButton:disabled { background: %SUBTEXT12%; color: %SUBTEXT%; }
QPushButton[kitVariant="outlined"] { background: transparent; color: %PRIMARY%; border: 1px solid %PRIMARY%; border-radius: 20px; padding: 8px 20px; min-height: 22px; }
QPushButton[kitVariant="outlined"]:hover { background: %PRIMARY12%; }
QPushButton[kitVariant="outlined"]:disabled { color: %SUBTEXT%; border-color: %SUBTEXT12%; }
QPushButton[kitVariant="text"] { background: transparent; color: %PRIMARY%; border: none; border-radius: 18px; padding: 8px 12px; min-height: 20px; }
QPushButton[kitVariant="text"]:hover { background: %PRIMARY12%; }
QPushButton[kitVariant="text"]:disabled { color: %SUBTEXT%; }
QPushButton[kitVariant="tonal"] { background: %PRIMARY12%; color: %PRIMARY%; border: none; border-radius: 20px; padding: 8px 20px; min-height: 22px; }
QPushButton[kitVariant="tonal"]:hover { background: %PRIMARY20%; }
QPushButton[kitVariant="tonal"]:disabled { background: %SUBTEXT12%; color: %SUBTEXT%; }
QPushButton[kitVariant="danger"] { background: %DANGER12%; color: %DANGERINK%; border: none; border-radius: 20px; padding: 8px 20px; min-height: 22px; }
QPushButton[kitVariant="danger"]:hover { background: %DANGER20%; }
QPushButton[kitVariant="danger"]:disabled { background: %SUBTEXT12%; color: %SUBTEXT%; }
QPushButton[kitVariant="chip"] { background: %PRIMARY12%; color: %TEXT%; border: none; border-radius: 8px; padding: 6px 12px; font-weight: normal; }
QPushButton[kitVariant="chip"]:checked { background: %PRIMARY%; color: %ONPRIMARY%; }
QToolButton { background: transparent; color: %TEXT%; border: none; border-radius: 8px; padding: 4px; }
QToolButton:hover { background: %SUBTEXT12%; }
QCheckBox, QRadioButton { color: %TEXT%; spacing: 8px; }
QProgressBar { background: %PRIMARY12%; border: none; border-radius: 2px; max-height: 4px; min-height: 4px; }
QProgressBar::chunk { background: %PRIMARY%; border-radius: 2px; }
QTabBar { background: %NAVBAR%; }
QTabBar::tab { background: transparent; color: %SUBTEXT%; padding: 8px 14px; border: none; }
QTabBar::tab:selected { color: %PRIMARY%; }
QMenu { background: %SURFACE%; color: %TEXT%; border: 1px solid %DIVIDER%; padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 6px; }
QMenu::item:selected { background: %PRIMARY12%; }
QDialog, QMessageBox { background: %SURFACE%; color: %TEXT%; }
QDialogButtonBox { button-layout: 3; }
QAbstractItemView { color: %TEXT%; selection-background-color: %PRIMARY12%; selection-color: %TEXT%; outline: none; }
QHeaderView::section { background: transparent; color: %SUBTEXT%; border: none; border-bottom: 1px solid %DIVIDER%; padding: 4px 6px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: %SUBTEXT40%; border-radius: 4px; margin: 2px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QSlider::groove:horizontal { background: %PRIMARY30%; height: 4px; border-radius: 2px; }
QSlider::sub-page:horizontal { background: %PRIMARY%; border-radius: 2px; }
QSlider::handle:horizontal { background: %PRIMARY%; width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { background: %DIVIDER%; border: none; max-height: 1px; }
QFrame[frameShape="5"] { max-height: 16777215px; max-width: 1px; }
QSplitter::handle { background: %DIVIDER%; }
)");
    // Taken from the held primary and not from the theme's raw one, so that hovering brightens the
    // colour the button really has. In Qt a factor of 108 raises the HSV value by 8 %.
    const QColor hover = primary.lighter(108);
    // The number in a name is the opacity in percent, except for the danger washes: dark themes
    // use 0.20 for %DANGER12% and 0.30 for %DANGER20%. A new mark in the template needs an entry
    // here, otherwise its name stays in the sheet as plain text and the rule holding it is not
    // valid.
    const QList<std::pair<QString, QColor>> vars = {
        {QStringLiteral("%SURFACE%"), surface},
        {QStringLiteral("%TEXT%"), t.text},
        {QStringLiteral("%ACCENT%"), heldAccent(t)},
        {QStringLiteral("%SUBTEXT%"), t.subText},
        {QStringLiteral("%SUBTEXT12%"), withAlpha(t.subText, 0.12)},
        {QStringLiteral("%SUBTEXT40%"), withAlpha(t.subText, 0.40)},
        {QStringLiteral("%DIVIDER%"), divider},
        {QStringLiteral("%INPUT%"), t.inputFill},
        {QStringLiteral("%PRIMARY%"), primary},
        {QStringLiteral("%PRIMARY12%"), withAlpha(primary, 0.12)},
        {QStringLiteral("%PRIMARY20%"), withAlpha(primary, 0.20)},
        {QStringLiteral("%PRIMARY30%"), withAlpha(primary, 0.30)},
        {QStringLiteral("%DANGER%"), danger},
        // The red label on its own wash over the card: the usual red reads at 4.2:1 on white.
        {QStringLiteral("%DANGERINK%"),
         legibleOnAll(danger, {blendOver(withAlpha(danger, t.isDark ? 0.20 : 0.12), surface)}, 4.5)},
        {QStringLiteral("%DANGER12%"), withAlpha(danger, t.isDark ? 0.20 : 0.12)},
        {QStringLiteral("%DANGER20%"), withAlpha(danger, t.isDark ? 0.30 : 0.20)},
        {QStringLiteral("%PRIMARYHOVER%"), hover},
        {QStringLiteral("%PRIMARYVARIANT%"), t.primaryVariant},
        {QStringLiteral("%ONPRIMARY%"), onPrimary},
        {QStringLiteral("%NAVBAR%"), t.navBar},
    };
    // The order of the entries does not matter. Each name ends in its own percent sign, so
    // %PRIMARY% does not match inside %PRIMARY12%, and the inserted colours contain no percent
    // sign that could form a new mark.
    for (const auto& [key, color] : vars) s.replace(key, css(color));
    return s;
}

// Carries the theme to whatever reads the palette instead of the style sheet, such as code that
// paints with palette roles. It uses the same held primary and ink as styleSheetFor; a change to a
// role's colour in one usually belongs in the other too.
QPalette paletteFor(const AppThemeDef& t) {
    const QColor onPrimary = t.isDark ? QColor(Qt::black) : QColor(Qt::white);
    const QColor primary = heldPrimary(t);
    // The window role is a single colour, so it takes the gradient's first stop. The emptiness
    // test has to come first, because first() may not be called on an empty list; the card's
    // colour stands in then.
    const QColor window = t.bgGradient.isEmpty() ? opaque(t.card) : opaque(t.bgGradient.first());
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, t.text);
    p.setColor(QPalette::Base, t.inputFill);
    p.setColor(QPalette::AlternateBase, t.card);
    p.setColor(QPalette::Text, t.text);
    p.setColor(QPalette::PlaceholderText, t.subText);
    p.setColor(QPalette::Button, primary);
    p.setColor(QPalette::ButtonText, onPrimary);
    p.setColor(QPalette::BrightText, onPrimary);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::ToolTipBase, opaque(t.card));
    p.setColor(QPalette::ToolTipText, t.text);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::LinkVisited, t.primaryVariant);
    // Light, Midlight, Mid, Dark and Shadow are the roles Qt's styles use for bevels and frames.
    // On a pure white card lighter(120) stays white, so Light and Midlight are then equal.
    p.setColor(QPalette::Light, opaque(t.card).lighter(120));
    p.setColor(QPalette::Midlight, opaque(t.card));
    p.setColor(QPalette::Mid, withAlpha(t.subText, 0.5));
    p.setColor(QPalette::Dark, t.subText);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    const QColor disabled = withAlpha(t.subText, 0.6);
    // setColor without a group writes the role for all groups, the disabled one included. This
    // loop therefore has to stay after the plain calls above; placed before them, its faded text
    // colours would be overwritten and disabled text would look enabled.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    return p;
}

}  // namespace

// Built on the first call and kept until the program ends. C++ makes the initialisation of a local
// static safe when several threads arrive at once, and since the list is const, references to its
// elements stay valid for later use.
const QList<AppThemeDef>& appThemes() {
    static const QList<AppThemeDef> themes = buildThemes();
    return themes;
}

// An unknown id, such as one from an old setting, gets the first theme instead of an error, so the
// caller always has a theme to draw with. This relies on the table having at least one row. The
// reference points into the lasting list and may be kept.
const AppThemeDef& themeById(int id) {
    const auto& all = appThemes();
    for (const AppThemeDef& t : all) {
        if (t.id == id) return t;
    }
    return all.first();
}

// Tells an unknown id from a real one, which themeById cannot do: themeById(99) and themeById(1)
// return the same theme.
bool themeExists(int id) {
    for (const AppThemeDef& t : appThemes()) {
        if (t.id == id) return true;
    }
    return false;
}

namespace {

// The weights add up to 1, so black gives 0 and white gives 1. Alpha is not looked at: a
// translucent colour must be blended over its ground first, or the result describes a colour
// nobody sees.
double computeLuminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The colours of a theme and of the tones held to it are few, and the views ask for the same few
// for every row they draw: the three powers of a luminance were most of a large lobby's rebuild.
// A colour's luminance is remembered in a small table indexed by its value (a colour that lands
// on a taken slot replaces it), one per thread since the pool's threads may ask too.
struct LuminanceSlot {
    quint64 rgba = 0;
    // A negative value marks a slot not filled yet. The key alone could not say so, because black
    // without its alpha bits is 0 as well, the same as an empty slot's key.
    double value = -1;
};

// Packs 16 bits per channel, with alpha in the top 16. At 8 bits, two neighbouring steps of a
// blend could share one value, and a cache keyed by it would answer one with the other's result.
quint64 colourBits(const QColor& c) {
    return static_cast<quint64>(c.rgba64());
}

}  // namespace

// The cached front of computeLuminance, with the same 0..1 result for ordinary colours. Colours
// that differ only in alpha share a slot, as the alpha bits are masked out of the key.
double relativeLuminance(const QColor& c) {
    // Extended colours have components beyond 0..1, which the 16-bit value does not hold.
    if (c.spec() == QColor::ExtendedRgb) return computeLuminance(c);
    thread_local std::array<LuminanceSlot, 512> table;
    const quint64 bits = colourBits(c) & 0x0000FFFFFFFFFFFFULL;  // alpha plays no part
    // The table has 512 slots, so the remainder keeps the lowest nine bits, which on their own
    // belong to red. The two shifts fold green and blue into them; without these, colours with the
    // same red would compete for one slot. A change of the table's size should keep that spread in
    // mind.
    LuminanceSlot& slot = table[(bits ^ (bits >> 17) ^ (bits >> 35)) % table.size()];
    // The whole key is compared, so two colours falling on one slot cost a fresh computation but
    // never return each other's luminance.
    if (slot.value < 0 || slot.rgba != bits) slot = {bits, computeLuminance(c)};
    return slot.value;
}

// A straight blend of the encoded channels, alpha included: t = 0 gives a and t = 1 gives b. It is
// not even in brightness: halfway from black to white has channels of 0.5 but a luminance of only
// about 0.21. t is not clamped, so callers keep it within 0..1.
QColor mixColor(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor readableOn(const QColor& background) {
    return relativeLuminance(background) > 0.5 ? QColor::fromRgba(0xFF1F2937) : QColor(Qt::white);
}

// The WCAG contrast ratio. The order of the arguments does not matter, and the result runs from 1
// for equal luminances to 21 for black on white (1.05 / 0.05). Alpha is ignored here too, so
// translucent colours have to be blended beforehand.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legibleOn(const QColor& tone, const QColor& background, double ratio) {
    return legibleOnAll(tone, {background}, ratio);
}

// Treats the bottom as solid whatever its alpha, and returns an opaque colour. A red of 0xFFE53935
// at 12 % over white comes to about (252, 231, 231), the kind of wash a danger button's label is
// measured against.
QColor blendOver(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

namespace {

QColor computeLegible(const QColor& tone, const QList<QColor>& grounds, double ratio);

// Adds a fixed nine bytes: eight of value and one for the colour's spec. The fixed width keeps
// lists of different lengths from producing the same key. The bytes are in the machine's own
// order, which is fine for a key that stays in memory.
void appendColour(QByteArray& key, const QColor& c) {
    const quint64 bits = colourBits(c);
    const char spec = static_cast<char>(c.spec());
    key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    key.append(spec);
}

}  // namespace

// A pure function of its arguments, asked for the same few pairs (a status tone on the theme's
// gradient) for every row a table draws: its answers are kept, per thread, until a few thousand
// different questions have been asked, when the table starts over.
QColor legibleOnAll(const QColor& tone, const QList<QColor>& grounds, double ratio) {
    // With no ground there is nothing to measure against, so the tone comes back untouched.
    if (grounds.isEmpty()) return tone;
    // An answer may be the tone itself; only plain RGB colours are equal exactly when their values are.
    if (tone.spec() != QColor::Rgb) return computeLegible(tone, grounds, ratio);
    // The key is the ratio's eight bytes, then the tone, then the grounds in their order: 26 bytes
    // for one ground. The order belongs in it because gradientTone gives the first and last ground
    // more weight, so the same grounds rearranged may lead to another answer. Any new input to
    // computeLegible must be added to the key.
    QByteArray key;
    key.reserve(static_cast<qsizetype>(9 * (grounds.size() + 1) + sizeof ratio));
    key.append(reinterpret_cast<const char*>(&ratio), sizeof ratio);
    appendColour(key, tone);
    for (const QColor& g : grounds) {
        // The 16-bit value cannot hold an extended colour's components, so two different grounds
        // could share a key. Such a question skips the cache and the half-built key is dropped.
        if (g.spec() == QColor::ExtendedRgb) return computeLegible(tone, grounds, ratio);
        appendColour(key, g);
    }
    thread_local QHash<QByteArray, QColor> answers;
    if (const auto it = answers.constFind(key); it != answers.constEnd()) return *it;
    // Emptying the whole table keeps its size bounded without tracking which answers are old. An
    // answer can be worked out again at any time, so only time is lost.
    if (answers.size() >= 4096) answers.clear();
    const QColor answer = computeLegible(tone, grounds, ratio);
    answers.insert(key, answer);
    return answer;
}

namespace {

// Returns the first colour found that reaches the ratio on the worst of the grounds, trying the
// smallest changes first: the tone itself, then more opacity, then steps towards white or black.
// When nothing reaches it, the best candidate comes back, so a caller that depends on the ratio
// has to check it.
QColor computeLegible(const QColor& tone, const QList<QColor>& grounds, double ratio) {
    // What the tone looks like where it is drawn: blended over each ground.
    auto worst = [&grounds](const QColor& c) {
        // 21 is the highest ratio there can be, so the first ground measured replaces it or equals
        // it.
        double least = 21;
        for (const QColor& g : grounds) least = std::min(least, contrastRatio(blendOver(c, opaque(g)), g));
        return least;
    };
    double best = worst(tone);
    if (best >= ratio) return tone;
    QColor bestColor = tone;
    // Remembers a candidate only when it is strictly better, so of two equal ones the earlier,
    // nearer to the tone, is kept. The return value says whether the ratio is reached, which lets
    // the caller stop at once.
    auto consider = [&](const QColor& c) {
        const double w = worst(c);
        if (w > best) best = w, bestColor = c;
        return w >= ratio;
    };
    // A faded tone gains opacity before it changes colour.
    for (int step = 1; step <= 10 && tone.alphaF() < 1; ++step) {
        QColor c = tone;
        // Each step closes a tenth of the gap to full opacity, counted from the tone and not from
        // the last try: a tone at 0.5 goes 0.55, 0.60 and so on to 1. The blend loop below starts
        // from the solid tone, so fading is used up before the hue is touched.
        c.setAlphaF(static_cast<float>(tone.alphaF() + (1 - tone.alphaF()) * step / 10.0));
        if (consider(c)) return c;
    }
    // A light text gets lighter and a dark one darker: crossing over would turn one line of a
    // page's white titles black where the gradient is brightest. Only where that side cannot
    // reach the ratio and the other can does it cross.
    const QColor solid = opaque(tone);
    // The grounds are reduced to one average tone just to decide which side the text is on; the
    // ratio itself is still tested against each of them. A tie counts as lighter and goes towards
    // white first.
    const bool lighter = relativeLuminance(solid) >= relativeLuminance(gradientTone(grounds));
    for (const bool toWhite : {lighter, !lighter}) {
        const QColor end = toWhite ? QColor(Qt::white) : QColor(Qt::black);
        for (int step = 1; step <= 20; ++step) {
            // Steps of 5 % from the solid tone; step 20 is pure white or black, the furthest that
            // side can go.
            const QColor c = mixColor(solid, end, step / 20.0);
            if (worst(c) >= ratio) return c;
            // Only the text's own side may supply the fallback. A colour from the other side is
            // taken when it reaches the ratio, and otherwise leaves no trace, so a failed search
            // does not flip light text to dark.
            if (toWhite == lighter) consider(c);
        }
    }
    // Reached when the grounds are too far apart for the ratio. With both black and white among
    // them no colour gets beyond about 4.6:1 on the two, so a demand for 7 ends here.
    return bestColor;
}

}  // namespace

// One opaque colour standing for a whole gradient, averaged over the encoded channels. A single
// stop returns its own colour. The early return for an empty list also keeps the division below
// from having a weight of zero.
QColor gradientTone(const QList<QColor>& colors) {
    if (colors.isEmpty()) return QColor(Qt::black);
    double r = 0, g = 0, b = 0, weight = 0;
    for (qsizetype i = 0; i < colors.size(); ++i) {
        // The ends count twice: three stops weigh 2, 1, 2, so black, white, black averages to
        // channels of 0.2 instead of a third. isDarkGradient uses the same weights, and the two
        // should change together.
        const double w = (i == 0 || i == colors.size() - 1) ? 2.0 : 1.0;
        r += w * colors.at(i).redF();
        g += w * colors.at(i).greenF();
        b += w * colors.at(i).blueF();
        weight += w;
    }
    return QColor::fromRgbF(static_cast<float>(r / weight), static_cast<float>(g / weight),
                            static_cast<float>(b / weight));
}

// Averages luminances, not channels as gradientTone does, so the two can rank a gradient
// differently. Empty counts as dark, in line with gradientTone's black. For 0xFF667EEA to
// 0xFF764BA2 the luminances are about 0.24 and 0.11, the mean 0.18, and the gradient is dark.
bool isDarkGradient(const QList<QColor>& colors) {
    if (colors.isEmpty()) return true;
    double sum = 0;
    double weight = 0;
    for (qsizetype i = 0; i < colors.size(); ++i) {
        const double w = (i == 0 || i == colors.size() - 1) ? 2.0 : 1.0;
        sum += w * relativeLuminance(colors.at(i));
        weight += w;
    }
    return sum / weight < 0.42;
}

// Measured on the opaque card at 4.5:1, the WCAG AA level for normal text. Theme 7's 0xFFF59E0B
// reaches only about 2.1:1 on its near-white card; it is darkened in 5 % steps and settles at the
// seventh, at about 4.6:1. A primary that already reads is returned as it is.
QColor heldPrimary(const AppThemeDef& t) {
    // Black or white ink (onPrimary) lies beyond the card on the far side from the primary, so a
    // primary that reads on the card takes its label too.
    return legibleOnAll(t.primary, {opaque(t.card)}, 4.5);
}

// Held separately from the primary because a theme may give the two different colours, as theme 3
// does with its green primary and gold accent.
QColor heldAccent(const AppThemeDef& t) {
    return legibleOnAll(t.accent, {opaque(t.card)}, 4.5);
}

// The stops plus three blends between each neighbouring pair, in order and opaque: one stop gives
// 1 sample, two give 5, three give 9. Checking only the stops would miss a blend that reads worse
// than both its ends.
QList<QColor> gradientSamples(const QList<QColor>& stops) {
    QList<QColor> out;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        out.append(opaque(stops.at(i)));
        // The last stop has no neighbour, and reading at(i + 1) for it would run past the end of
        // the list.
        if (i + 1 == stops.size()) break;
        for (const double t : {0.25, 0.5, 0.75}) out.append(opaque(mixColor(stops.at(i), stops.at(i + 1), t)));
    }
    return out;
}

// Changes the background to suit the ink, the reverse of legibleOn. The stops come back unchanged
// when the ink already reads on all samples, and also when black or white on the ink's opposite
// side does, so the caller may have to switch to that ink.
QList<QColor> deepenedFor(const QList<QColor>& stops, const QColor& ink, double ratio) {
    const auto holds = [ratio](const QColor& c, const QList<QColor>& on) {
        const QList<QColor> samples = gradientSamples(on);
        return std::all_of(samples.cbegin(), samples.cend(),
                           [&c, ratio](const QColor& s) { return contrastRatio(c, s) >= ratio; });
    };
    const QColor opposite = relativeLuminance(ink) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    if (stops.isEmpty() || holds(ink, stops) || holds(opposite, stops)) return stops;
    // The stops move away from the ink until the blends between them read too: the middle of two
    // saturated stops may be darker than either.
    for (double target = ratio; target <= 21; target += 0.25) {
        QList<QColor> moved;
        // The roles are swapped here: the stop is the tone being moved and the ink is its ground.
        // Each round starts again from the original stops with a target 0.25 higher, so they move
        // no further than needed, while holds() keeps testing the blends against the ratio first
        // asked for.
        for (const QColor& s : stops) moved.append(legibleOnAll(opaque(s), {ink}, target));
        if (holds(ink, moved)) return moved;
    }
    // No target was enough, so the original stops are returned. An unchanged list therefore does
    // not tell the caller that the ink reads on it.
    return stops;
}

// Goes by the gradient itself and not by isDark, which describes the cards. Theme 1 is marked
// light, yet its gradient averages a luminance of about 0.18, so text placed straight on it is the
// light 0xFFF3F4F6.
QColor AppThemeDef::onBackground() const {
    return QColor::fromRgba(isDarkGradient(bgGradient) ? 0xFFF3F4F6 : 0xFF1F2937);
}

// Builds both parts anew on each call and keeps neither. They are meant to be applied together,
// since each covers widgets or roles the other leaves alone.
ThemeData AppThemeDef::toThemeData() const {
    return ThemeData{paletteFor(*this), styleSheetFor(*this)};
}
