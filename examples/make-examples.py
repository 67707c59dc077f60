#!/usr/bin/python3
"""Draws the example pictures of the README: a shaded ball as a 16-grey GIF and a PNG, and a
black-and-white drawing as a headerless 1-bit bitmap (320 pixels = 40 bytes a row)."""
import math
import os

from PIL import Image, ImageDraw

here = os.path.dirname(os.path.abspath(__file__))

# A ball lit from the upper left, on a light background with a dark frame.
width, height = 160, 120
ball = Image.new("L", (width, height), 230)
pixels = ball.load()
cx, cy, r = 80, 60, 48
for y in range(height):
    for x in range(width):
        dx, dy = (x - cx) / r, (y - cy) / r
        d = dx * dx + dy * dy
        if d <= 1:
            z = math.sqrt(1 - d)
            light = max(0.0, (-0.5 * dx - 0.5 * dy + 0.7 * z))
            pixels[x, y] = int(25 + 225 * min(1.0, light))
draw = ImageDraw.Draw(ball)
draw.rectangle([2, 2, width - 3, height - 3], outline=0, width=2)
ball.quantize(16).save(os.path.join(here, "ball.gif"))
ball.save(os.path.join(here, "ball.png"))  # all 256 greys

# Line art: circles, a triangle and bars, 1 = white as the pure bitmap wants it.
art = Image.new("1", (320, 200), 1)
draw = ImageDraw.Draw(art)
for k in range(6):
    draw.ellipse([20 + 8 * k, 20 + 8 * k, 180 - 8 * k, 180 - 8 * k], outline=0, width=3)
draw.polygon([(200, 180), (260, 20), (310, 180)], outline=0, fill=None)
draw.line([(200, 180), (310, 180)], fill=0, width=4)
for k in range(8):
    draw.rectangle([196 + 14 * k, 190, 204 + 14 * k, 197], fill=0)
with open(os.path.join(here, "lineart.raw"), "wb") as out:
    out.write(art.tobytes())
