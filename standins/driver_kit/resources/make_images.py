#!/usr/bin/env python3
"""Draws the resource library's icons and bitmaps: SVG written here, rendered with
rsvg-convert, icons packed with icotool (16, 32 and 48 pixels), bitmaps saved as
24-bit BMP with ImageMagick's convert.

    make_images.py OUT_DIR [--rsvg PATH] [--icotool PATH] [--convert PATH]

OUT_DIR receives icon_<id>.ico, bitmap_<id>.bmp, and the SVG and PNG files they
were made from (svg/, png/) for a look at them."""

import argparse
import os
import subprocess

# The dialog face the bitmaps' rounded corners are laid on.
FACE = "#F0F0F0"

# ---- shared pieces -----------------------------------------------------------


def svg(width, height, body, view=None):
    view = view or f"0 0 {width} {height}"
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="{view}">\n'
            f"{body}\n</svg>\n")


def gradient(name, top, bottom, x2=0, y2=1):
    return (f'<linearGradient id="{name}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient>')


# ---- the printer pictures (control 1010: 166 x 81 at 96 DPI) -----------------

# Status lamp and badge colours.
GREEN, BLUE, AMBER, RED = "#2EA043", "#2F7BD8", "#F0A202", "#D93636"
INK = {"C": "#00A3E0", "M": "#D6246E", "Y": "#F2C500", "K": "#2B2B2B"}


def badge(kind, cx, cy, r, dim=False):
    """A round state badge with its symbol; `dim` draws the blink frame's outline."""
    colour = {"busy": BLUE, "warning": AMBER, "error": RED}[kind]
    if dim:
        return (f'<circle cx="{cx}" cy="{cy}" r="{r - 0.75}" fill="#FFFFFF" stroke="{colour}" '
                f'stroke-width="1.5" opacity="0.9"/>')
    parts = [f'<circle cx="{cx}" cy="{cy + 0.8}" r="{r}" fill="#000000" opacity="0.15"/>',
             f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>',
             f'<circle cx="{cx}" cy="{cy}" r="{r - 1}" fill="none" stroke="#FFFFFF" stroke-opacity="0.35"/>']
    s = r / 12.0
    if kind == "busy":
        for dx in (-5, 0, 5):
            parts.append(f'<circle cx="{cx + dx * s}" cy="{cy}" r="{1.9 * s}" fill="#FFFFFF"/>')
    elif kind == "warning":
        parts.append(f'<rect x="{cx - 1.6 * s}" y="{cy - 7 * s}" width="{3.2 * s}" height="{9 * s}" '
                     f'rx="{1.6 * s}" fill="#FFFFFF"/>')
        parts.append(f'<circle cx="{cx}" cy="{cy + 5.3 * s}" r="{1.8 * s}" fill="#FFFFFF"/>')
    else:
        parts.append(f'<path d="M{cx - 4.5 * s},{cy - 4.5 * s} L{cx + 4.5 * s},{cy + 4.5 * s} '
                     f'M{cx + 4.5 * s},{cy - 4.5 * s} L{cx - 4.5 * s},{cy + 4.5 * s}" stroke="#FFFFFF" '
                     f'stroke-width="{2.8 * s}" stroke-linecap="round"/>')
    return "\n".join(parts)


def printer_picture(lamp, badge_kind=None, badge_dim=False, label_alert=False, cover_alert=False,
                    printing=False):
    """A desktop label printer from the front: dark lid with the ink window, light
    body, a label leaving the exit slot, the status lamp, and a state badge. The
    blink frames point at the part that needs the operator: the empty label exit
    or the open cover."""
    defs = "<defs>" + "".join([
        gradient("panel", "#FFFFFF", "#E6ECF2"),
        gradient("lid", "#5E6A76", "#3B444D"),
        gradient("body", "#F2F4F6", "#C8CFD6"),
        gradient("glass", "#26303A", "#46525E"),
    ]) + "</defs>"
    p = [defs,
         '<rect x="0.5" y="0.5" width="165" height="80" rx="6" fill="url(#panel)" stroke="#C3CCD5"/>',
         # without a badge the printer stands in the middle
         '<g transform="translate(11,0)">' if not badge_kind else "<g>",
         '<ellipse cx="72" cy="67.5" rx="48" ry="3.5" fill="#000000" opacity="0.13"/>',
         '<rect x="26.5" y="29.5" width="91" height="37" rx="5" fill="url(#body)" stroke="#8A96A2"/>']
    # the lid, raised on its hinge when the cover is open
    lid_y = 3 if cover_alert else 10
    if cover_alert:
        p.append('<rect x="33" y="27" width="78" height="6" rx="2" fill="#2B3138"/>')
    p.append(f'<rect x="30.5" y="{lid_y + 0.5}" width="83" height="24" rx="8" fill="url(#lid)" stroke="#2C343C"/>')
    p.append(f'<rect x="37" y="{lid_y + 3}" width="52" height="2" rx="1" fill="#FFFFFF" opacity="0.22"/>')
    p.append(f'<rect x="76.5" y="{lid_y + 7.5}" width="30" height="12" rx="2" fill="url(#glass)" stroke="#1E252C"/>')
    for i, colour in enumerate(INK.values()):
        p.append(f'<rect x="{79 + i * 6.5}" y="{lid_y + 10}" width="5" height="7" rx="1" fill="{colour}"/>')
    if cover_alert:
        p.append(f'<rect x="28" y="{lid_y - 2}" width="88" height="34" rx="9" fill="{RED}" opacity="0.15" '
                 f'stroke="{RED}" stroke-width="2.2"/>')
    # exit slot and the label leaving it (none when the labels are out)
    p.append('<rect x="38" y="38" width="62" height="3.5" rx="1.75" fill="#36404A"/>')
    if label_alert:
        p.append(f'<rect x="36" y="35.5" width="66" height="9" rx="4.5" fill="{RED}" opacity="0.15" '
                 f'stroke="{RED}" stroke-width="2.2"/>')
    else:
        strip_end = 76 if printing else 62
        p.append(f'<rect x="44.5" y="39.5" width="50" height="{strip_end - 39.5}" fill="#FFFFFF" stroke="#AEB8C2"/>')
        label_top = 58 if printing else 44
        p.append(f'<rect x="47.5" y="{label_top + 0.5}" width="44" height="14" rx="2" fill="#FFFFFF" '
                 f'stroke="#9AA6B2"/>')
        x = 51
        for w in (1, 2, 1, 1, 3, 1, 2, 1, 1, 2):
            p.append(f'<rect x="{x}" y="{label_top + 3}" width="{w}" height="8" fill="#2B3138"/>')
            x += w + 1
        for i, w in enumerate((14, 10, 12)):
            p.append(f'<rect x="73" y="{label_top + 3 + i * 3}" width="{w}" height="1.6" rx="0.8" fill="#8894A0"/>')
        if printing:
            p.append('<rect x="47.5" y="41.5" width="44" height="14" rx="2" fill="#FFFFFF" stroke="#9AA6B2"/>')
            for i, y in enumerate((45, 49)):
                p.append(f'<rect x="51" y="{y}" width="{30 - 8 * i}" height="1.6" rx="0.8" fill="#8894A0"/>')
    # control panel: lamp and key
    if lamp:
        p.append(f'<circle cx="108" cy="47" r="5.5" fill="{lamp}" opacity="0.25"/>')
        p.append(f'<circle cx="108" cy="47" r="3" fill="{lamp}" stroke="#00000040"/>')
    else:
        p.append('<circle cx="108" cy="47" r="3" fill="#8C969F" stroke="#00000040"/>')
    p.append('<rect x="104" y="55" width="8" height="4" rx="2" fill="#9AA4AE" stroke="#6E7A86"/>')
    p.append("</g>")
    if badge_kind:
        p.append(badge(badge_kind, 137, 24, 12, badge_dim))
    return svg(166, 81, "\n".join(p))


# 113 the printer at rest (ready, job done), 156 at work (receiving, printing,
# maintenance), 116 with a notice (paused, cancelling, ink low), 114 with an error;
# 10003 and 10004 alternate with 114 and point at the empty label exit and at the
# open cover.
PICTURES = {
    113: printer_picture(GREEN),
    156: printer_picture(BLUE, "busy", printing=True),
    116: printer_picture(AMBER, "warning"),
    114: printer_picture(RED, "error"),
    10003: printer_picture(None, "error", badge_dim=True, label_alert=True),
    10004: printer_picture(None, "error", badge_dim=True, cover_alert=True),
}

# ---- help button faces (control 1008: 275 x 30) and level bar (control 1040) --


def help_face(pressed):
    top, bottom, edge = ("#D3DBE3", "#EDF1F4", "#6C7A88") if pressed else ("#FFFFFF", "#E1E7ED", "#8D99A6")
    d = 1 if pressed else 0
    cx, cy = 137.5 + d, 15 + d
    body = [f"<defs>{gradient('face', top, bottom)}</defs>",
            f'<rect x="0.5" y="0.5" width="274" height="29" rx="3.5" fill="url(#face)" stroke="{edge}"/>']
    if not pressed:
        body.append('<rect x="1.5" y="1.5" width="272" height="27" rx="2.5" fill="none" stroke="#FFFFFF" '
                    'stroke-opacity="0.8"/>')
    # the entry list with its selected line, pointing at the question mark
    lx = cx - 34
    for i, y in enumerate((9, 14, 19)):
        fill = BLUE if i == 1 else "#8894A0"
        body.append(f'<rect x="{lx}" y="{y + d - 1}" width="2.4" height="2.4" rx="1.2" fill="{fill}"/>')
        body.append(f'<rect x="{lx + 4}" y="{y + d - 0.6}" width="{14 - 3 * (i % 2)}" height="1.6" rx="0.8" '
                    f'fill="{fill}"/>')
    body.append(f'<path d="M{cx - 14},{cy} l5,0 m-2,-2.5 l2.5,2.5 l-2.5,2.5" fill="none" stroke="#7A8794" '
                f'stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"/>')
    body.append(f'<circle cx="{cx}" cy="{cy}" r="9" fill="{BLUE}"/>')
    body.append(f'<circle cx="{cx}" cy="{cy}" r="8" fill="none" stroke="#FFFFFF" stroke-opacity="0.3"/>')
    body.append(f'<path d="M{cx - 3},{cy - 2.6} a3.1,3.1 0 1 1 4.4,2.8 c-1,0.5 -1.4,1.1 -1.4,2.2" fill="none" '
                f'stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>')
    body.append(f'<circle cx="{cx}" cy="{cy + 5}" r="1.25" fill="#FFFFFF"/>')
    return svg(275, 30, "\n".join(body))


def level_bar(filled):
    if filled:
        body = (f"<defs>{gradient('bar', '#7CD86C', '#2F9A3B')}</defs>"
                '<rect width="8" height="10" fill="url(#bar)"/>'
                '<rect width="8" height="1" fill="#FFFFFF" opacity="0.45"/>')
    else:
        body = (f"<defs>{gradient('bar', '#DDE2E7', '#F6F7F9')}</defs>"
                '<rect width="8" height="10" fill="url(#bar)"/>'
                '<rect width="8" height="1" fill="#BCC4CC"/>')
    return svg(8, 10, body)


BITMAPS = dict(PICTURES)
BITMAPS.update({157: help_face(True), 158: help_face(False), 168: level_bar(True), 169: level_bar(False)})

# ---- icons (48-unit drawings, rendered at 16, 32 and 48 pixels) ---------------


def icon(body):
    return svg(48, 48, body, "0 0 48 48")


def tile(colour, symbol, octagon=False):
    """A status tile: coloured square with a white symbol. Stretched into the tall
    indicator controls it reads as a lit lamp."""
    shape = ('<path d="M15,3 H33 L45,15 V33 L33,45 H15 L3,33 V15 Z" fill="{c}"/>' if octagon else
             '<rect x="3" y="3" width="42" height="42" rx="9" fill="{c}"/>').format(c=colour)
    shade = ('<rect x="3" y="24" width="42" height="21" rx="9" fill="#000000" opacity="0.12"/>'
             if not octagon else '<path d="M3,24 H45 V33 L33,45 H15 L3,33 Z" fill="#000000" opacity="0.12"/>')
    return icon(shape + shade + symbol)


SYMBOL_INFO = '<circle cx="24" cy="13.5" r="4" fill="#FFFFFF"/><rect x="20.5" y="20" width="7" height="17" rx="3" fill="#FFFFFF"/>'
SYMBOL_MARK = ('<rect x="20.5" y="9" width="7" height="20" rx="3.5" fill="{c}"/>'
               '<circle cx="24" cy="36" r="4" fill="{c}"/>')
SYMBOL_CROSS = ('<path d="M15,15 L33,33 M33,15 L15,33" stroke="#FFFFFF" stroke-width="7" '
                'stroke-linecap="round"/>')
SYMBOL_BAR = '<rect x="11" y="20" width="26" height="8" rx="3" fill="#FFFFFF"/>'


def ink_drops():
    """Three ink drops: the printer's ink."""
    parts = []
    for x, y, scale, colour in ((15, 14, 0.62, INK["C"]), (33, 14, 0.62, INK["M"]), (24, 22, 0.8, INK["K"])):
        parts.append(f'<g transform="translate({x - 24 * scale},{y - 4 * scale}) scale({scale})">'
                     f'<path d="M24,3 C24,3 8,21 8,31 A16,16 0 0 0 40,31 C40,21 24,3 24,3 Z" fill="{colour}" '
                     f'stroke="#00000055" stroke-width="1.8"/>'
                     '<path d="M16,30 A8.5,8.5 0 0 0 22,39" fill="none" stroke="#FFFFFF" stroke-opacity="0.7" '
                     'stroke-width="3.5" stroke-linecap="round"/></g>')
    return icon("".join(parts))


def open_cover():
    """The printer with its cover raised."""
    return icon(f"<defs>{gradient('lid', '#5E6A76', '#3B444D')}{gradient('body', '#F4F6F8', '#BFC7CF')}</defs>"
                '<rect x="4" y="24" width="40" height="19" rx="4" fill="url(#body)" stroke="#6E7A86" stroke-width="1.5"/>'
                '<rect x="9" y="24" width="30" height="4" rx="1.5" fill="#2B3138"/>'
                '<path d="M8,22 L13,5 Q14,3 16,3 L39,3 Q41,3 40.5,5 L36,20 Z" fill="url(#lid)" stroke="#2C343C" '
                'stroke-width="1.5" stroke-linejoin="round"/>'
                '<rect x="12" y="33" width="24" height="3" rx="1.5" fill="#36404A"/>')


def connection():
    """A cable plug: the link to the printer."""
    return icon('<path d="M24,31 L24,44" stroke="#3B444D" stroke-width="4" stroke-linecap="round"/>'
                '<rect x="13" y="16" width="22" height="17" rx="4" fill="#5E6A76" stroke="#2C343C" stroke-width="1.5"/>'
                '<rect x="17" y="4" width="4" height="13" rx="1" fill="#B8C1CA" stroke="#6E7A86"/>'
                '<rect x="27" y="4" width="4" height="13" rx="1" fill="#B8C1CA" stroke="#6E7A86"/>'
                f'<circle cx="24" cy="24.5" r="2.6" fill="{GREEN}"/>')


def app_icon():
    return icon(f"<defs>{gradient('lid', '#5E6A76', '#3B444D')}{gradient('body', '#F4F6F8', '#BFC7CF')}</defs>"
                '<rect x="4" y="19" width="40" height="22" rx="4" fill="url(#body)" stroke="#6E7A86" stroke-width="1.5"/>'
                '<rect x="7" y="6" width="34" height="17" rx="5" fill="url(#lid)" stroke="#2C343C" stroke-width="1.5"/>'
                '<rect x="10" y="27" width="28" height="3" rx="1.5" fill="#36404A"/>'
                '<rect x="13" y="28" width="22" height="17" fill="#FFFFFF" stroke="#8E9AA6" stroke-width="1.5"/>'
                '<rect x="16" y="32" width="2" height="9" fill="#2B3138"/><rect x="20" y="32" width="3" height="9" fill="#2B3138"/>'
                '<rect x="25" y="32" width="2" height="9" fill="#2B3138"/><rect x="29" y="32" width="3" height="9" fill="#2B3138"/>'
                f'<circle cx="39" cy="34" r="2.6" fill="{GREEN}"/>')


def label_roll():
    return icon('<rect x="22" y="30" width="23" height="13" rx="1.5" fill="#FFFFFF" stroke="#7F8B97" stroke-width="1.5"/>'
                '<rect x="26" y="33" width="15" height="7" rx="1.5" fill="#E3F0FB" stroke="#2F7BD8" stroke-width="1.2"/>'
                '<circle cx="18" cy="22" r="15" fill="#FFFFFF" stroke="#7F8B97" stroke-width="1.5"/>'
                '<circle cx="18" cy="22" r="11" fill="none" stroke="#D5DBE1" stroke-width="1.2"/>'
                '<circle cx="18" cy="22" r="5.5" fill="#B58B57" stroke="#7E5E37" stroke-width="1.5"/>'
                '<circle cx="18" cy="22" r="2" fill="#FFFFFF"/>')


def cutter():
    return icon('<path d="M8,40 L38,10" stroke="#6E7A86" stroke-width="5" stroke-linecap="round"/>'
                '<path d="M8,8 L38,38" stroke="#9AA6B2" stroke-width="5" stroke-linecap="round"/>'
                '<circle cx="11" cy="37" r="7" fill="#FFFFFF" stroke="#D93636" stroke-width="3.5"/>'
                '<circle cx="11" cy="11" r="7" fill="#FFFFFF" stroke="#D93636" stroke-width="3.5"/>'
                '<circle cx="24" cy="24" r="2.2" fill="#3B444D"/>')


def maintenance_box():
    return icon(f"<defs>{gradient('box', '#F2F4F6', '#C4CCD4')}</defs>"
                '<rect x="6" y="10" width="36" height="32" rx="4" fill="url(#box)" stroke="#6E7A86" stroke-width="1.5"/>'
                '<rect x="11" y="6" width="26" height="6" rx="2" fill="#8E9AA6"/>'
                '<rect x="11" y="26" width="26" height="11" rx="2" fill="#3B444D"/>'
                '<path d="M24,14 C24,14 18,20 18,23.5 A6,6 0 0 0 30,23.5 C30,20 24,14 24,14 Z" fill="#3B444D"/>')


ICONS = {
    129: app_icon(),
    # the indicator slots, left to right: labels, cover, ink, connection
    106: label_roll(), 105: open_cover(), 104: ink_drops(), 103: connection(),
    107: label_roll(), 108: cutter(), 147: maintenance_box(),
    117: tile(BLUE, SYMBOL_INFO),
    120: tile("#F4B400", SYMBOL_MARK.format(c="#3B2E00")),
    118: tile(RED, SYMBOL_CROSS),
    32513: tile("#A81E1E", SYMBOL_BAR, octagon=True),
}
# The 32-pixel image comes first: a load at the natural size (width and height 0)
# takes the system's icon size on Windows and the first image on Wine, so both
# give 32 pixels at 96 DPI, which the monitor halves for the layout's icons.
ICON_SIZES = (32, 16, 48)

# ---- rendering ---------------------------------------------------------------


def run(*command):
    subprocess.run(command, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--rsvg", default="rsvg-convert")
    parser.add_argument("--icotool", default="icotool")
    parser.add_argument("--convert", default="convert")
    args = parser.parse_args()
    svg_dir, png_dir = os.path.join(args.out, "svg"), os.path.join(args.out, "png")
    os.makedirs(svg_dir, exist_ok=True)
    os.makedirs(png_dir, exist_ok=True)

    def render(name, text, width, height):
        source = os.path.join(svg_dir, name + ".svg")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        png = os.path.join(png_dir, f"{name}_{width}x{height}.png")
        run(args.rsvg, "-w", str(width), "-h", str(height), "-o", png, source)
        return png

    for number, text in ICONS.items():
        pngs = [render(f"icon_{number}", text, s, s) for s in ICON_SIZES]
        run(args.icotool, "-c", "-o", os.path.join(args.out, f"icon_{number}.ico"), *pngs)
    for number, text in BITMAPS.items():
        width, height = (int(v) for v in text.split('viewBox="0 0 ')[1].split('"')[0].split())
        png = render(f"bitmap_{number}", text, width, height)
        run(args.convert, png, "-background", FACE, "-alpha", "remove", "-alpha", "off", "-type", "TrueColor",
            "BMP3:" + os.path.join(args.out, f"bitmap_{number}.bmp"))


if __name__ == "__main__":
    main()
