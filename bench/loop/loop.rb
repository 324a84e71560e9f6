# loop: integer-valued arithmetic and comparisons in nested while loops
def run(r)
  rr = r * r
  inside = 0
  edge = 0
  i = 0
  while i < r
    j = 0
    while j < r
      d = i * i + j * j
      if d < rr
        inside = inside + 1
      else
        edge = edge + i * 3 - j
        if edge >= 1000000
          edge = edge - 1000000
        elsif edge < 0
          edge = edge + 1000000
        end
      end
      j = j + 1
    end
    i = i + 1
  end
  [inside, edge]
end

inside, edge = run(1600)
puts "inside = " + inside.to_s
puts "edge = " + edge.to_s
