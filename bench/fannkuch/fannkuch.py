# fannkuch: fannkuch-redux, counting pancake flips over all permutations
def fannkuch(n):
    perm1 = [0] * n
    perm = [0] * n
    count = [0] * n
    i = 0
    while i < n:
        perm1[i] = i
        i = i + 1
    maxflips = 0
    checksum = 0
    sign = 1
    r = n
    done = False
    while not done:
        while r != 1:
            count[r - 1] = r
            r = r - 1
        i = 0
        while i < n:
            perm[i] = perm1[i]
            i = i + 1
        flips = 0
        k = perm[0]
        while k != 0:
            i = 0
            j = k
            while i < j:
                t = perm[i]
                perm[i] = perm[j]
                perm[j] = t
                i = i + 1
                j = j - 1
            flips = flips + 1
            k = perm[0]
        if flips > maxflips:
            maxflips = flips
        checksum = checksum + sign * flips
        sign = -sign
        # next permutation: rotate the first r + 1 elements until a counter is left
        more = True
        while more:
            if r == n:
                done = True
                more = False
            else:
                perm0 = perm1[0]
                i = 0
                while i < r:
                    perm1[i] = perm1[i + 1]
                    i = i + 1
                perm1[r] = perm0
                count[r] = count[r] - 1
                if count[r] > 0:
                    more = False
                else:
                    r = r + 1
    return checksum, maxflips

checksum, maxflips = fannkuch(9)
print(str(checksum))
print("Pfannkuchen(9) = " + str(maxflips))
