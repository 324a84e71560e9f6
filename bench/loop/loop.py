# loop: integer-valued arithmetic and comparisons in nested while loops
def run(r):
    rr = r * r
    inside = 0
    edge = 0
    i = 0
    while i < r:
        j = 0
        while j < r:
            d = i * i + j * j
            if d < rr:
                inside = inside + 1
            else:
                edge = edge + i * 3 - j
                if edge >= 1000000:
                    edge = edge - 1000000
                elif edge < 0:
                    edge = edge + 1000000
            j = j + 1
        i = i + 1
    return inside, edge

inside, edge = run(1600)
print("inside = " + str(inside))
print("edge = " + str(edge))
