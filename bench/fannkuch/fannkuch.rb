# fannkuch: fannkuch-redux, counting pancake flips over all permutations
def fannkuch(n)
  perm1 = Array.new(n, 0)
  perm = Array.new(n, 0)
  count = Array.new(n, 0)
  i = 0
  while i < n
    perm1[i] = i
    i = i + 1
  end
  maxflips = 0
  checksum = 0
  sign = 1
  r = n
  done = false
  until done
    while r != 1
      count[r - 1] = r
      r = r - 1
    end
    i = 0
    while i < n
      perm[i] = perm1[i]
      i = i + 1
    end
    flips = 0
    k = perm[0]
    while k != 0
      i = 0
      j = k
      while i < j
        t = perm[i]
        perm[i] = perm[j]
        perm[j] = t
        i = i + 1
        j = j - 1
      end
      flips = flips + 1
      k = perm[0]
    end
    maxflips = flips if flips > maxflips
    checksum = checksum + sign * flips
    sign = -sign
    # next permutation: rotate the first r + 1 elements until a counter is left
    more = true
    while more
      if r == n
        done = true
        more = false
      else
        perm0 = perm1[0]
        i = 0
        while i < r
          perm1[i] = perm1[i + 1]
          i = i + 1
        end
        perm1[r] = perm0
        count[r] = count[r] - 1
        if count[r] > 0
          more = false
        else
          r = r + 1
        end
      end
    end
  end
  [checksum, maxflips]
end

checksum, maxflips = fannkuch(9)
puts checksum.to_s
puts "Pfannkuchen(9) = " + maxflips.to_s
